/*
 * Keeps one entry per window label under a single lock: a render overwrites its text, a page loss
 * marks it, and a take hands the text over and clears the mark.
 */
#include "command_seams/unsaved_texts.hpp"

#include <utility>

namespace tolv::app_entry {

void UnsavedTexts::rendered(std::string_view window, std::optional<std::string> path, std::string source) {
  auto windows = windows_.lock();
  auto it = windows->find(window);
  if (it == windows->end()) it = windows->emplace(std::string(window), Entry{}).first;
  // The lost mark is left as it is, so a render that lands after the loss replaces the text still
  // waiting.
  it->second.text = UnsavedText{std::move(path), std::move(source)};
}

void UnsavedTexts::settled(std::string_view window) {
  auto windows = windows_.lock();
  // A page loaded after a loss opens its document before it asks for the text: that text still waits.
  if (auto it = windows->find(window); it != windows->end() && !it->second.lost) it->second.text.reset();
}

void UnsavedTexts::page_lost(std::string_view window) {
  auto windows = windows_.lock();
  if (auto it = windows->find(window); it != windows->end()) it->second.lost = true;
}

std::optional<UnsavedText> UnsavedTexts::take(std::string_view window) {
  auto windows = windows_.lock();
  auto it = windows->find(window);
  if (it == windows->end() || !it->second.lost) return std::nullopt;
  it->second.lost = false;
  // A plain move would leave the optional engaged; the exchange empties it, so a second loss with
  // no render between yields none.
  return std::exchange(it->second.text, std::nullopt);
}

void UnsavedTexts::window_gone(std::string_view window) {
  auto windows = windows_.lock();
  if (auto it = windows->find(window); it != windows->end()) windows->erase(it);
}

}  // namespace tolv::app_entry
