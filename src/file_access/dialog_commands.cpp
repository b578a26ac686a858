/*
 * Turns a file dialog that answers through a callback into a call that blocks for the answer, and
 * builds the five picker bodies on it. Each body first checks that the dialogs and the access
 * object exist, then waits for the user, checks or completes the chosen name, registers an
 * approval and only then returns the path as JSON. Cancelling comes back as JSON null before any
 * approval is reached. The waiting thread and the callback share one heap-allocated channel, which
 * lives as long as either side holds it.
 */
#include "file_access/dialog_commands.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "command_seams/app_state.hpp"
#include "support/extensions.hpp"
#include "asset_resolver/image_types.hpp"
#include "support/path_keys.hpp"
#include "support/text.hpp"

namespace tolv::file_access {

namespace {

using app_entry::BodyResult;
using app_entry::CommandCall;

// `dropped` is for a callback that went away unanswered, `unresolved` for an answer that gives no
// usable local path. Both point at string literals, so they need no owner.
struct KindTexts {
  char const* dropped;
  char const* unresolved;
};

KindTexts texts_of(DialogKind kind) {
  switch (kind) {
    case DialogKind::Open:
      return {"Open dialog closed before returning a path.", "Could not resolve selected file path."};
    case DialogKind::Save:
      return {"Save dialog closed before returning a path.", "Could not resolve selected save path."};
    // Leaves the switch for the return below, which therefore also covers any value outside the
    // enum.
    case DialogKind::Folder:
      break;
  }
  return {"Folder dialog closed before returning a path.", "Could not resolve selected folder path."};
}

// The one-shot hand-over: the facility's callback owns the sender; a sender that goes away unused says so.
template <class T>
struct Channel {
  // Guards `outcome` and `dropped`; the waiter and the sender touch them only while holding it.
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> outcome;
  bool dropped = false;
};

template <class T>
struct Sender {
  explicit Sender(std::shared_ptr<Channel<T>> c) : channel(std::move(c)) {}
  // Runs when the last copy of the callback is gone, because the copies share one Sender. An
  // answer already given keeps `dropped` false. The guard unlocks at the end of this body, before
  // the `channel` member is destroyed, so the mutex still exists at that point.
  ~Sender() {
    std::lock_guard hold(channel->mutex);
    if (!channel->outcome) channel->dropped = true;
    channel->ready.notify_all();
  }
  void send(T outcome) {
    std::lock_guard hold(channel->mutex);
    // The first answer wins; a second call changes nothing.
    if (!channel->outcome) channel->outcome = std::move(outcome);
    channel->ready.notify_all();
  }
  std::shared_ptr<Channel<T>> channel;
};

// Hands `show` the callback and waits for its one answer: none when the callback was dropped unanswered. A
// throwing `show` is "background task failed".
template <class T, class Show>
Expected<std::optional<T>, std::string> wait_for_answer(Show&& show) {
  auto channel = std::make_shared<Channel<T>>();
  try {
    // The sender is local to this block so that the waiting function holds no reference to it. If
    // one survived until the wait, a dropped callback would never run ~Sender and the wait would
    // never end.
    auto sender = std::make_shared<Sender<T>>(channel);
    // The lambda is stored in a std::function, which needs a copyable callable, so it captures a
    // shared pointer and not the Sender itself.
    show([sender](T outcome) { sender->send(std::move(outcome)); });
  } catch (...) {
    return unexpected(std::string("background task failed"));
  }
  std::unique_lock hold(channel->mutex);
  // The predicate is tested before sleeping, so an answer given while `show` was still running is
  // not missed, and a spurious wake-up goes back to waiting.
  channel->ready.wait(hold, [&] { return channel->outcome || channel->dropped; });
  return std::move(channel->outcome);
}

// Folds ASCII letters only; other bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
  return true;
}

// The final name of a path and where it starts; none for "/", "", "." or "..".
std::optional<size_t> final_name_start(std::string_view path) {
  // "/a/b.md" gives 3 and "b.md" gives 0, while "/a/" has an empty final name and gives none.
  size_t slash = path.rfind('/');
  size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = path.substr(start);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return start;
}

AppResult<std::string> normalized(std::string const& path) {
  auto result = normalize_path(path);
  if (!result) return unexpected(AppError::io(result.error()));
  return std::move(*result);
}

// The answer carries the display text, whereas approvals are registered for the path itself.
BodyResult path_answer(std::string_view path) { return app_entry::json_answer(display_path(path)); }
BodyResult null_answer() { return std::string("null"); }

// What differs between the open pickers: `accepts` decides on the chosen path, `refusal` is the
// error when it says no, and `approve` selects the one kind of use that is granted.
struct OpenPicker {
  char const* command;
  DialogFilter filter;
  bool (*accepts)(std::string_view path);
  AppError refusal;
  void (app_entry::NativeAccess::*approve)(std::string_view);
};

BodyResult run_open_picker(CommandCall const& call, OpenPicker const& picker) {
  auto* facility = call.state.file_dialogs.get();
  auto* access = call.state.native_access.get();
  if (!facility || !access) return app_entry::not_available(picker.command);
  // There are two layers here: the outer one fails when the dialog did, the inner one is empty
  // when the user cancelled.
  auto chosen = run_file_dialog(*facility, DialogKind::Open, {picker.filter, {}, {}}, call.window);
  // The runner's own text says what went wrong with the dialog.
  if (!chosen) return unexpected(std::move(chosen).error());
  if (!*chosen) return null_answer();
  // The filter is merely handed to the dialog; this test is what enforces the file type.
  if (!picker.accepts(**chosen)) return app_entry::body_error(picker.refusal);
  auto path = normalized(**chosen);
  if (!path) return app_entry::body_error(path.error());
  (access->*picker.approve)(*path);
  // Reached only after the approval, so the caller can use the path as soon as it has the answer.
  return path_answer(*path);
}

// The save pickers keep the chosen text as it is: the file need not exist yet, and save_document builds the same
// key from the same text. `suggest` turns the suggested file name into one the picker keeps as it is, so that the
// dialog's own overwrite question is asked about the name that will be written.
Expected<std::optional<std::string>, std::string> run_save_picker(
    CommandCall const& call, DialogFilter filter, std::optional<std::string> const& default_path,
    std::optional<std::string> (*suggest)(std::string_view name)) {
  // Both callers have already checked `file_dialogs`, which is dereferenced below without a test.
  FileDialogRequest request{std::move(filter), {}, {}};
  if (default_path) request = apply_dialog_default_path(std::move(request), *default_path);
  // There is a name to adjust only when the default path supplied one. When `suggest` returns
  // none, the name stays as it was.
  if (request.file_name) {
    if (auto name = suggest(*request.file_name)) request.file_name = std::move(*name);
  }
  return run_file_dialog(*call.state.file_dialogs, DialogKind::Save, std::move(request), call.window);
}

// The extension is appended, not exchanged: if "notes.txt" is not accepted as Markdown it becomes
// "notes.txt.md". pick_save_path_body completes the chosen path by the same rule, so an untouched
// suggestion passes it unchanged.
std::optional<std::string> with_markdown_extension(std::string_view name) {
  if (is_markdown_path(name)) return std::string(name);
  return std::string(name) + ".md";
}

// A name that cannot take the extension gives none here, not an error; the chosen path is judged
// later by pick_pdf_save_path_body.
std::optional<std::string> with_pdf_extension(std::string_view name) {
  auto forced = force_pdf_extension(name);
  if (!forced) return std::nullopt;
  return std::move(*forced);
}

// The picker changed the chosen name: the dialog's overwrite question was about another file. Anything that
// stands at the new name is replaced only when the user says so; a question that cannot be asked is a no.
bool may_write_changed_name(CommandCall const& call, std::string const& path) {
  struct stat st {};
  // lstat looks at the name itself, so a link whose target is gone still counts as something
  // standing there.
  if (::lstat(path.c_str(), &st) != 0) return true;
  auto answer = wait_for_answer<bool>([&](ReplaceDone done) {
    call.state.file_dialogs->ask_replace(path, std::string(call.window), std::move(done));
  });
  // True needs all three: showing the question did not throw, it was answered, and the answer was
  // yes.
  return answer && *answer && **answer;
}

}  // namespace

DialogRun run_file_dialog(FileDialogFacility& facility, DialogKind kind, FileDialogRequest request,
                          std::string_view window) {
  KindTexts texts = texts_of(kind);
  auto answer = wait_for_answer<DialogOutcome>([&](DialogDone done) {
    facility.show(kind, std::move(request), std::string(window), std::move(done));
  });
  // The order matters: a throwing facility passes its own text on, and only then is an unanswered
  // callback given the text for this kind.
  if (!answer) return unexpected(std::move(answer).error());
  if (!*answer) return unexpected(std::string(texts.dropped));
  DialogOutcome& outcome = **answer;
  switch (outcome.kind) {
    case DialogOutcome::Kind::Cancelled:
      // Success holding an empty optional, which callers tell apart from a failure.
      return std::optional<std::string>();
    case DialogOutcome::Kind::Path:
      // An empty path is no answer, so it leaves the switch and ends as `unresolved`, as does a
      // URL that names no local file.
      if (outcome.value.empty()) break;
      return std::optional<std::string>(std::move(outcome.value));
    case DialogOutcome::Kind::Url:
      if (auto path = local_path_from_url(outcome.value)) return std::optional<std::string>(std::move(*path));
      break;
  }
  return unexpected(std::string(texts.unresolved));
}

// An existing folder such as "/home/u/docs" becomes the starting folder with no file name.
// "/home/u/new.md", existing as a file or not at all, is split into the folder "/home/u" and the
// name "new.md".
FileDialogRequest apply_dialog_default_path(FileDialogRequest request, std::string_view default_path) {
  bool absolute = !default_path.empty() && default_path.front() == '/';
  auto components = path_components(default_path);
  // Joins the first `count` components. The leading slash is put back from `absolute`, so join(0)
  // is "/" for an absolute path and empty for a relative one.
  auto join = [&](size_t count) {
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) out += '/';
      out += components[i];
    }
    return out;
  };
  std::string rebuilt = join(components.size());
  auto set_folder = [&](std::string folder) {
    // An empty folder leaves the request's own starting folder as it was.
    if (!folder.empty()) request.starting_folder = std::move(folder);
  };

  struct stat st{};
  // The NUL test comes before stat because c_str() would end at that byte and a shorter path would
  // be looked up.
  bool something_there = !rebuilt.empty() && rebuilt.find('\0') == std::string::npos &&
                         ::stat(rebuilt.c_str(), &st) == 0;
  if (something_there && !S_ISREG(st.st_mode)) {
    set_folder(rebuilt);
    return request;
  }
  // ".." names a folder and can never be offered as a file name.
  if (!components.empty() && components.back() != "..") {
    // A bare "new.md" sets no folder, while "/new.md" sets "/".
    if (components.size() > 1 || absolute) set_folder(join(components.size() - 1));
    request.file_name = display_path(components.back());
    return request;
  }
  set_folder(rebuilt);
  return request;
}

// "/a/report.txt" has its name at 3 and the dot at 6 within it, so the first 3 + 6 + 1 = 10 bytes,
// "/a/report.", are kept and "pdf" follows. "report.tar.gz" becomes "report.tar.pdf".
Expected<std::string, std::string> force_pdf_extension(std::string_view path) {
  static constexpr char kRefusal[] = "PDF export target must use a .pdf extension.";
  auto start = final_name_start(path);
  if (!start) return unexpected(std::string(kRefusal));
  std::string_view name = path.substr(*start);
  size_t dot = name.rfind('.');
  std::string out(path);
  // A leading dot is part of the name and starts no extension: ".notes" becomes ".notes.pdf".
  if (dot == std::string_view::npos || dot == 0) {
    out += ".pdf";
  } else {
    std::string_view extension = name.substr(dot + 1);
    if (!(text::is_valid_utf8(extension) && ascii_iequals(extension, "pdf")))
      out = std::string(path.substr(0, *start + dot + 1)) + "pdf";
  }
  return out;
}

std::optional<std::string> local_path_from_url(std::string_view url) {
  if (url.size() < 7 || !ascii_iequals(url.substr(0, 7), "file://")) return std::nullopt;
  std::string_view rest = url.substr(7);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !ascii_iequals(host, "localhost")) return std::nullopt;
  std::string path = text::percent_decode(rest.substr(slash));
  // Tested after decoding, as "%00" only turns into a NUL there.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

BodyResult pick_markdown_file_body(CommandCall const& call) {
  static OpenPicker const picker{"pick_markdown_file",
                                 {"Markdown", {"md", "markdown", "mdown", "mkd"}},
                                 [](std::string_view p) { return is_markdown_path(p); },
                                 AppError::unsupported_document(),
                                 &app_entry::NativeAccess::approve_open_path};
  return run_open_picker(call, picker);
}

BodyResult pick_image_file_body(CommandCall const& call) {
  static OpenPicker const picker{"pick_image_file",
                                 {"Image", {"png", "jpg", "jpeg", "gif", "webp"}},
                                 [](std::string_view p) { return asset_resolver::image_mime_type(p).has_value(); },
                                 AppError::unsupported_image(),
                                 &app_entry::NativeAccess::approve_image_path};
  return run_open_picker(call, picker);
}

BodyResult pick_import_file_body(CommandCall const& call) {
  static OpenPicker const picker{
      "pick_import_file",
      {"Documents",
       std::vector<std::string>(IMPORT_SOURCE_EXTENSIONS.begin(),
                                IMPORT_SOURCE_EXTENSIONS.end())},
      [](std::string_view p) {
        // The filter and this check read the same list, so an extension added to it reaches both.
        return has_extension_in(p, std::span(IMPORT_SOURCE_EXTENSIONS));
      },
      AppError::unsupported_document(),
      &app_entry::NativeAccess::approve_import_path};
  return run_open_picker(call, picker);
}

BodyResult pick_save_path_body(CommandCall const& call, std::optional<std::string> const& default_path) {
  auto* access = call.state.native_access.get();
  if (!call.state.file_dialogs || !access) return app_entry::not_available("pick_save_path");
  auto chosen = run_save_picker(call, {"Markdown", {"md"}}, default_path, with_markdown_extension);
  if (!chosen) return unexpected(std::move(chosen).error());
  if (!*chosen) return null_answer();
  // A name typed without a Markdown extension gets ".md", as the document can only be saved as Markdown.
  std::string path = std::move(**chosen);
  if (!is_markdown_path(path)) {
    // A path such as "/a/.." has no name that ".md" could complete.
    if (!final_name_start(path)) return app_entry::body_error(AppError::missing_document_path());
    path += ".md";
    // Refusing the replacement counts as cancelling: the answer is null and no approval is made.
    if (!may_write_changed_name(call, path)) return null_answer();
  }
  // The approval is tied to the asking window and to the completed path, not to the text the user
  // typed.
  access->approve_save_path(call.window, path);
  return path_answer(path);
}

BodyResult pick_pdf_save_path_body(CommandCall const& call, std::optional<std::string> const& default_path) {
  auto* access = call.state.native_access.get();
  if (!call.state.file_dialogs || !access) return app_entry::not_available("pick_pdf_save_path");
  auto chosen = run_save_picker(call, {"PDF", {"pdf"}}, default_path, with_pdf_extension);
  if (!chosen) return unexpected(std::move(chosen).error());
  if (!*chosen) return null_answer();
  auto path = force_pdf_extension(**chosen);
  if (!path) return unexpected(std::move(path).error());
  // "/a/x.PDF" comes back unchanged and asks nothing more; "/a/x.txt" became "/a/x.pdf", which the
  // dialog never asked about.
  if (*path != **chosen && !may_write_changed_name(call, *path)) return null_answer();
  access->approve_save_path(call.window, *path);
  return path_answer(*path);
}

}  // namespace tolv::file_access
