/*
 * Maps an HRESULT to an English message in UTF-16 ending in CR LF. GetErrorText first looks for
 * the whole code in kHResults; only when that fails and the code has the form HRESULT_FROM_WIN32
 * gives to an error does it search kWin32 by the low 16 bits. Both tables are constant and are
 * scanned from the front, so the first entry with a matching code wins and their order is
 * otherwise free.
 */
#include "com/ErrorText.h"

#include "com/Unicode.h"
#include "com/WinError.h"

namespace {

// One row of either table. In kHResults the code is the full 32-bit HRESULT; in kWin32 it is the
// bare Win32 number, which must fit in 16 bits or the masked lookup can never match it.
struct Entry {
  std::uint32_t code;
  // UTF-8 without a line end, since GetErrorText converts it and appends the CR LF itself.
  const char* text;
};

// HRESULTs with a text of their own.
constexpr Entry kHResults[] = {
    {0x00000000u, "The operation completed successfully."},
    {0x00000001u, "The operation completed with less than was asked for."},
    {0x80004001u, "Not implemented."},
    {0x80004002u, "No such interface supported."},
    {0x80004003u, "Invalid pointer."},
    {0x80004004u, "Operation aborted."},
    {0x80004005u, "Unspecified error."},
    {0x8000FFFFu, "Catastrophic failure."},
    {0x8000000Au, "The data necessary to complete this operation is not yet available."},
    {0x80020005u, "Type mismatch."},
    {0x80020008u, "Bad variable type."},
    {0x80030001u, "Unable to perform requested operation."},
    {0x80030009u, "Invalid pointer error."},
    {0x8002000Au, "Out of present range."},
    {0x80040110u, "Class does not support aggregation (or class object is remote)."},
    {0x80040154u, "Class not registered."},
    {0x88982F04u, "The codec is in the wrong state."},
    {0x88982F0Du, "The bitmap has already been locked."},
    {0x88982F40u, "The property cannot be found."},
    {0x88982F50u, "The component cannot be found."},
    {0x88982F51u, "The component initialization has failed."},
    {0x88982F60u, "The image is unrecognized."},
    {0x88982F80u, "The bitmap pixel format is unsupported."},
    {0x88982F81u, "The operation is unsupported."},
    {0x88982F8Cu, "The buffer allocated is insufficient."},
    {0x88982F8Eu, "The property has an unexpected type."},
};

// Win32 codes, reached through HRESULT_FROM_WIN32.
constexpr Entry kWin32[] = {
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_FILE_INVALID, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_INVALID_USER_BUFFER, "The supplied user buffer is not valid for the requested operation."},
    {ERROR_INVALID_PROFILE, "The specified color profile is invalid."},
    {ERROR_INVALID_COLORSPACE, "The specified color space is invalid."},
    {ERROR_INVALID_TRANSFORM, "The specified color transform is invalid."},
    {ERROR_COLORSPACE_MISMATCH, "The specified transform does not match the bitmap's color space."},
    {487u, "Attempt to access invalid address."},
    {1132u, "The base address or the file offset specified does not have the proper alignment."},
    {1113u, "No mapping for the Unicode character exists in the target multi-byte code page."},
};

}  // namespace

std::u16string GetErrorText(HRESULT hr) {
  // HRESULT is signed and failures are negative, so the comparisons and masks work on the unsigned
  // bit pattern: E_FAIL is -2147467259 as a number but 0x80004005 here.
  const auto code = static_cast<std::uint32_t>(hr);
  for (const Entry& e : kHResults) {
    if (e.code == code) return Utf8ToUtf16(e.text) + u"\r\n";
  }
  // The upper half 0x8007 means failure with the Win32 facility. For example, 0x80070005 passes
  // the mask, leaves 5, which is ERROR_ACCESS_DENIED, and gives "Access is denied." A code such as
  // 0x80040005 has another facility, so its low bits are not taken for a Win32 number.
  if ((code & 0xFFFF0000u) == 0x80070000u) {
    for (const Entry& e : kWin32) {
      if (e.code == (code & 0xFFFFu)) return Utf8ToUtf16(e.text) + u"\r\n";
    }
  }
  // Reached for a code in neither table, Win32 ones included. The result is then empty, without
  // even the CR LF, so a caller can tell an unknown code by an empty string.
  return std::u16string();
}
