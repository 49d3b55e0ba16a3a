// What the user wants to see: rotation, zoom, edge mode, destination colour
// profile, rendering intent and the page. The frame keeps one record that its
// commands change (the UI record); the render worker keeps a second one (the
// render copy), which the frame overwrites from the UI record only while the
// worker is paused and idle.
//
// The four integers are written and read atomically, so the UI may change them
// at any time; the path and the page are changed and read under the record's
// lock.
#pragma once

#include <atomic>
#include <string>

#include "CCritSec.h"
#include "EColorMatchingIntent.h"
#include "IPageGraphics.h"
#include "com/WinTypes.h"

namespace Korv {

class CRenderSettings {
 public:
  // Rotation 0, zoom 100, anti-aliased, no profile, perceptual, no page.
  CRenderSettings();
  // Releases the page.
  ~CRenderSettings();
  CRenderSettings(const CRenderSettings&) = delete;
  CRenderSettings& operator=(const CRenderSettings&) = delete;

  // Under this record's lock, copies every field of other, the page with a
  // reference of its own (the new page is held before the old one is
  // released). other is read without its lock: its owner is the caller.
  void Assign(const CRenderSettings& other);

  // Under this record's lock: the same rotation, zoom, edge mode and intent,
  // the same page object, and paths equal code unit by code unit.
  bool Equals(const CRenderSettings& other);

  // Under the lock, replaces the page (null for none).
  void SetPage(IPageGraphics* page);
  // The page with a reference for the caller, or null.
  IPageGraphics* GetPage();

  // Degrees clockwise on screen: 0, 90, 180 or 270.
  LONG GetRotation() const { return m_rotation.load(); }
  void SetRotation(LONG degrees) { m_rotation.exchange(degrees); }
  // Percent.
  LONG GetZoom() const { return m_zoom.load(); }
  void SetZoom(LONG percent) { m_zoom.exchange(percent); }
  // 0 anti-aliased, 1 aliased.
  LONG GetAliased() const { return m_aliased.load(); }
  void SetAliased(LONG aliased) { m_aliased.exchange(aliased); }
  EColorMatchingIntent GetIntent() const { return static_cast<EColorMatchingIntent>(m_intent.load()); }
  void SetIntent(EColorMatchingIntent intent) { m_intent.exchange(static_cast<LONG>(intent)); }

  // The destination profile file; empty for none. Both under the lock.
  std::u16string GetProfilePath();
  void SetProfilePath(const std::u16string& path);

  // The result of making the lock. Making it throws on failure, so a record
  // that exists always has S_OK here.
  HRESULT GetLockResult() const { return m_lockResult; }

 private:
  std::atomic<LONG> m_rotation{0};
  std::atomic<LONG> m_zoom{100};
  std::atomic<LONG> m_aliased{0};
  std::u16string m_profilePath;
  std::atomic<LONG> m_intent{0};
  IPageGraphics* m_page = nullptr;  // one reference
  CCritSec m_lock;
  HRESULT m_lockResult = S_OK;
};

}  // namespace Korv
