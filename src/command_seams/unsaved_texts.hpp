#pragma once
// Each window's latest text, as its render requests carry it, kept so that a window whose page is lost (its web
// process died) gets it back as an unsaved edit when the page loads again. A save or an open of the window leaves
// nothing unsaved; a text is handed back only once, and only after a loss. Render requests come from the worker
// pool, the rest from the main thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/poison_lock.hpp"

namespace tolv::app_entry {

struct UnsavedText {
  std::optional<std::string> path;  // the page's text of the document's path; none for an untitled document
  std::string source;
};

class UnsavedTexts {
 public:
  // A render request of `window` for this text.
  void rendered(std::string_view window, std::optional<std::string> path, std::string source);
  // The window's text is on disk, or the window shows another document: nothing of it is unsaved (a text waiting
  // after a loss stays until it is taken).
  void settled(std::string_view window);
  // The window's page is gone; the text it last rendered waits for the page that loads next.
  void page_lost(std::string_view window);
  // The waiting text of a page loaded after a loss, once; none otherwise.
  std::optional<UnsavedText> take(std::string_view window);
  void window_gone(std::string_view window);

 private:
  struct Entry {
    std::optional<UnsavedText> text;
    bool lost = false;
  };
  PoisonLock<std::map<std::string, Entry, std::less<>>> windows_{"unsaved texts mutex poisoned",
                                                                   PoisonPolicy::KeepWorking};
};

}  // namespace tolv::app_entry
