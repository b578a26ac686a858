#pragma once
// PDF export of the page a window shows: the target's checks, the page set-up from the options, the temporary
// output file beside the target, the one-shot channel the waits read, and the two command bodies. The webview
// itself is reached only through WebviewPdf, which the GTK shell implements.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "command_seams/services.hpp"
#include "records/document_records.hpp"
#include "records/settings_records.hpp"
#include "support/expected.hpp"

namespace tolv::app_entry {

// Kept verbatim: the page recognises a failed export by this prefix.
inline constexpr std::string_view kPdfExportFailed = "WebView2 PDF export failed: ";
inline constexpr std::string_view kPdfTimedOut = "PDF export timed out.";
inline constexpr std::string_view kPdfClosed = "PDF export closed before completing.";
inline constexpr std::string_view kPdfSupportClosed = "PDF export support check closed before completing.";
inline constexpr std::chrono::seconds kPdfExportWait{120};
inline constexpr std::chrono::seconds kPdfSupportWait{5};

// The paper is always given upright (short side as width); landscape is an orientation, which the toolkit applies
// by turning the paper, so the sizes are never swapped here.
struct PdfPageSetup {
  std::string paper_name;  // the toolkit's paper name: "iso_a4" or "na_letter"
  double paper_width_mm = 0;
  double paper_height_mm = 0;
  bool landscape = false;
  double margin_mm = 0;  // the same on all four sides
  bool operator==(PdfPageSetup const&) const = default;
};
PdfPageSetup page_setup_for(records::PdfPrintOptions const& options);
// The print options of the settings window; a stored value outside the lists keeps that field's default.
records::PdfPrintOptions print_options_from_settings(records::AppSettings const& settings);

// "PDF export target must use a .pdf extension." unless the extension is "pdf" in any ASCII case.
Expected<void, std::string> has_pdf_extension(std::string_view path);
// The extension, then a parent folder, then that the folder exists; the first failure's text.
Expected<void, std::string> validate_pdf_target(std::string const& path);

// The file the printer writes, beside the target: ".<name>.<6 random>.pdf-part", created exclusively and private.
// `target` is the checked key: its folder is opened without links (and must be `approved_folder` when given), and
// every later step happens in that folder. Committing checks that the file holds a PDF, gives it the target's mode
// (an existing target's, else 0666 less the umask), renames it over the target and syncs the folder; any failure
// removes it, so the target is either the old file or the whole new one. Something at the target that is not a
// regular file (a link, a FIFO, a device) is never replaced: "file operation failed: target path is not a regular
// file", before the print and again before the rename. A folder that is a link, or no longer the approved one, or
// whose path names another folder once the print is done, is the approvals' refusal. Other failures are the
// export's failure text.
struct PdfFolder {
  int fd = -1;
  ~PdfFolder();
};
struct PdfOutputFile {
  std::string temp_path;
  mode_t new_file_mode = 0644;
  std::string temp_name, target_name;
  std::shared_ptr<PdfFolder const> folder;
};
Expected<PdfOutputFile, std::string> reserve_pdf_output(std::string const& target,
                                                        std::optional<FolderIdentity> approved_folder = std::nullopt);
Expected<void, std::string> commit_pdf_output(PdfOutputFile const& output, std::string const& target);
void discard_pdf_output(PdfOutputFile const& output);
std::string pdf_export_failure(std::string_view detail);

// One outcome from any of several senders to one receiver. The first value sent wins; later ones and sends after
// the receiver has gone are dropped. When every sender is gone without a value, the wait ends at once.
template <class T>
class OneShot {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    int senders = 0;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { add(1); }
    Sender(Sender const& other) : shared_(other.shared_) { add(1); }
    Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
    Sender& operator=(Sender const&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() { add(-1); }
    void send(T value) const {
      if (!shared_) return;
      std::lock_guard hold(shared_->mutex);
      if (!shared_->value) shared_->value = std::move(value);
      shared_->changed.notify_all();
    }

   private:
    void add(int n) {
      if (!shared_) return;
      std::lock_guard hold(shared_->mutex);
      shared_->senders += n;
      shared_->changed.notify_all();
    }
    std::shared_ptr<Shared> shared_;
  };

  enum class Status { Value, TimedOut, Closed };
  struct Received {
    Status status;
    std::optional<T> value;
  };

  OneShot() : shared_(std::make_shared<Shared>()) {}
  Sender sender() const { return Sender(shared_); }
  Received wait_for(std::chrono::steady_clock::duration timeout) const {
    std::unique_lock hold(shared_->mutex);
    bool done = shared_->changed.wait_for(hold, timeout, [&] { return shared_->value || shared_->senders == 0; });
    if (shared_->value) return {Status::Value, std::move(shared_->value)};
    return {done ? Status::Closed : Status::TimedOut, std::nullopt};
  }

 private:
  std::shared_ptr<Shared> shared_;
};

using PdfOutcome = Expected<void, std::string>;

// The webview side, main thread only. Each call answers through its callback at most once; a callback dropped
// without being called (the window is gone, the print was dropped) means the operation closed before completing.
class WebviewPdf {
 public:
  virtual ~WebviewPdf() = default;
  // Prints the window's page as PDF into `output_path` with the page set-up; `done` after the file is written.
  virtual void print_to_pdf(std::string_view window, std::string const& output_path, PdfPageSetup const& setup,
                            std::function<void(PdfOutcome)> done) = 0;
  // Whether the window's webview can print to a PDF file.
  virtual void supports_pdf(std::string_view window, std::function<void(bool)> done) = 0;
};

// The command bodies (on the blocking pool: each waits for the main thread's outcome with its time limit).
BodyResult export_current_webview_pdf_body(CommandCall const& call, std::string const& path,
                                           records::PdfPrintOptions const& options);
BodyResult supports_native_pdf_export_body(CommandCall const& call);

}  // namespace tolv::app_entry
