// Connects the window layout, view, editor, character-set and preference
// sections and the security settings files to the steps of the workplace
// settings, and answers the main window's task-bar setting.

#include "config/editor_sections.h"
#include "config/security_settings.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/neighbour_services.h"

namespace {

// Carries the answer of LoadLdapSearch from the load step to the LdapPurgeNeeded hook, which is
// called separately.
bool &LdapPurgePending() {
  static bool pending = false;
  return pending;
}

// Hands each step of the workplace settings to the loaders or writers of its sections, all working
// on the storage S of the caller. A step without a case does nothing.
void RunSection(TWorkplaceSectionStep Step, TConfigStorageIni &S) {
  switch (Step) {
    case wssLoadWindowSize: LoadWindowLayouts(S); break;
    case wssLoadGlobalPref2: LoadGlobalPrefSections(S); break;
    case wssLoadEditor: LoadEditorSections(S); break;
    case wssLoadTicker: LoadTicker(S); break;
    case wssLoadGlobalPref3:
      // Assigned, not combined: a further load replaces an answer that nobody has fetched yet.
      LdapPurgePending() = LoadLdapSearch(S);
      LoadViewSections3(S);
      break;
    case wssLoadGlobalPref4: LoadViewSections4(S); break;
    case wssLoadGlobalPref5: LoadDigitalKeysPref(S); break;
    case wssLoadSelectedObject2: LoadDigitalKeysSelected(S); break;
    case wssLoadHdrData: LoadHeaderProfiles(S); break;
    case wssLoadXLTs: LoadXltSections(S); break;
    case wssLoadGlobalPref6: LoadHotkeys(S); break;
    case wssStoreWindowSize: StoreWindowLayouts(S); break;
    // One store step writes what the load reads in two, wssLoadGlobalPref2 and wssLoadGlobalPref3.
    // The LDAP search is not written here but through the WriteLdapSearch hook.
    case wssStoreGlobalPref2:
      StoreGlobalPrefSections(S);
      StoreViewSections3(S);
      break;
    case wssStoreEditor: StoreEditorSections(S); break;
    case wssStoreGlobalPref4: StoreViewSections4(S); break;
    case wssStoreTicker: StoreTicker(S); break;
    case wssStoreHdrData: StoreHeaderProfiles(S); break;
    case wssStoreXLTs: StoreXltSections(S); break;
    case wssStoreSelectedObject2: StoreDigitalKeys(S); break;
    case wssStoreGlobalPref6: StoreHotkeys(S); break;
  }
}

// The constructor of the global object below fills the hooks during static initialisation, so no
// other code has to call it.
struct TRegisterSettingsSections {
  TRegisterSettingsSections() {
    auto &h = WorkplaceSectionHooks();
    h.Section = RunSection;
    h.LdapPurgeNeeded = [] {
      // Reading clears the mark, so one load asks for at most one purge and a second call answers
      // false.
      const bool pending = LdapPurgePending();
      LdapPurgePending() = false;
      return pending;
    };
    h.WriteLdapSearch = [](TConfigStorageIni &S) { StoreLdapSearch(S); };
    h.LoadPgpSettings = [] { LoadPgpSettings(); };
    h.LoadSMIMESettings = [] { LoadSMIMESettings(); };
    h.StorePgpSettings = [] { StorePgpSettings(); };
    h.StoreSMIMESettings = [] { StoreSMIMESettings(); };
    h.SessionEnding = [] { return ::SessionEnding(); };
    ConfigServices().MainWindowShowTask = [] { return MainWindowConfig().ShowTask(); };
  }
} gRegisterSettingsSections;

}  // namespace
