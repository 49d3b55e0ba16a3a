// Files and file mapping with the Win32 names and results, over POSIX open,
// fstat and mmap. Paths are UTF-16 (CreateFileW) or UTF-8 (CreateFileA). Handles
// are kernel objects of platform/win32sync, closed with its CloseHandle. Every
// call that fails leaves a non-zero last error (com/LastError.h).
#pragma once

#include "com/LastError.h"
#include "com/WinTypes.h"
#include "memory/Memory.h"  // PAGE_READONLY, PAGE_READWRITE
#include "win32sync/KernelObject.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define FILE_MAP_COPY 0x00000001u
#define FILE_MAP_WRITE 0x00000002u
#define FILE_MAP_READ 0x00000004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487u
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132u
#endif

// The granularity of view offsets, as GetSystemInfo reports it.
inline constexpr ULONGLONG kFileMappingGranularity = 65536;

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};

// Opens or creates a file. GENERIC_READ and/or GENERIC_WRITE; the share mode and
// flags are accepted and not enforced; a template handle is refused. Anything
// but a regular file (directory, FIFO, socket, device) is refused with
// ERROR_ACCESS_DENIED at once, without waiting for a FIFO's other end; a missing file gives ERROR_FILE_NOT_FOUND,
// a missing folder ERROR_PATH_NOT_FOUND. INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD creation,
                   DWORD flags, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD creation,
                   DWORD flags, HANDLE templateFile);

// Synchronous reads and writes at the file pointer; overlapped is refused. A read
// or write the handle was not opened for gives ERROR_ACCESS_DENIED. A read at the
// end succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);

// Moves the file pointer. A target before the start gives ERROR_NEGATIVE_SEEK, a
// target that overflows ERROR_INVALID_PARAMETER.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
// The 32-bit form: returns the low part of the new position (the high part goes
// to *distanceHigh); INVALID_SET_FILE_POINTER with a non-zero last error on
// failure, and the last error cleared on success.
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD method);

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);

// Attributes: FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_READONLY when
// nobody may write the file (no write permission bit), FILE_ATTRIBUTE_NORMAL when
// neither applies. Times as FILETIME (creation is the birth time where the file
// system records one, else the last write time).
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);

// A mapping of a file (no pagefile mappings, no names). PAGE_READONLY or
// PAGE_WRITECOPY need a readable handle, PAGE_READWRITE a readable and writable
// one (else ERROR_ACCESS_DENIED). A maximum size of 0 means the file's size; an
// empty file then fails with ERROR_FILE_INVALID. A larger maximum grows a
// writable file and is refused for a read-only one. Null on failure.
HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
// Maps bytes of a mapping from an offset that is a multiple of 64 KB (0 bytes:
// to the end). FILE_MAP_WRITE needs a PAGE_READWRITE mapping. A preferred address
// is refused with ERROR_INVALID_ADDRESS. Null on failure. A view outlives the
// handles of its mapping and file.
void* MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                      void* baseAddress);
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// Unmaps a view by its base address; ERROR_INVALID_ADDRESS for anything else.
BOOL UnmapViewOfFile(const void* baseAddress);
