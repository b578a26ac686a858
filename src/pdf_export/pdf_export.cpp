#include "pdf_export/pdf_export.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "command_seams/app_state.hpp"
#include "pdf_export/pdf_fonts.hpp"
#include "support/app_error.hpp"
#include "support/atomic_file.hpp"
#include "support/main_thread.hpp"
#include "support/path_keys.hpp"
#include "support/text.hpp"

namespace tolv::app_entry {

namespace {

using records::PdfMargin;
using records::PdfOrientation;
using records::PdfPaper;

std::string parent_of(std::string const& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Expected<void, std::string> failed_with(int err) { return unexpected(pdf_export_failure(system_error_text(err))); }

}  // namespace

std::string pdf_export_failure(std::string_view detail) { return std::string(kPdfExportFailed) + std::string(detail); }

PdfPageSetup page_setup_for(records::PdfPrintOptions const& options) {
  PdfPageSetup setup;
  if (options.paper == PdfPaper::A4) {
    setup.paper_name = "iso_a4";
    setup.paper_width_mm = 210;
    setup.paper_height_mm = 297;
  } else {
    setup.paper_name = "na_letter";
    setup.paper_width_mm = 215.9;
    setup.paper_height_mm = 279.4;
  }
  setup.landscape = options.orientation == PdfOrientation::Landscape;
  switch (options.margin) {
    case PdfMargin::Narrow: setup.margin_mm = 12; break;
    case PdfMargin::Normal: setup.margin_mm = 20; break;
    case PdfMargin::Wide: setup.margin_mm = 25; break;
  }
  return setup;
}

records::PdfPrintOptions print_options_from_settings(records::AppSettings const& settings) {
  records::PdfPrintOptions options;
  if (settings.print_paper == "Letter") options.paper = PdfPaper::Letter;
  if (settings.print_orientation == "landscape") options.orientation = PdfOrientation::Landscape;
  if (settings.print_margin == "narrow") options.margin = PdfMargin::Narrow;
  if (settings.print_margin == "wide") options.margin = PdfMargin::Wide;
  return options;
}

Expected<void, std::string> has_pdf_extension(std::string_view path) {
  std::string extension = std::filesystem::path(path).extension().string();  // ".pdf", or "" for ".pdf" alone
  bool ok = extension.size() == 4 && text::is_valid_utf8(extension);
  for (size_t i = 0; ok && i < 3; ++i) ok = text::ascii_lower(extension[i + 1]) == "pdf"[i];
  if (!ok) return unexpected(std::string("PDF export target must use a .pdf extension."));
  return {};
}

Expected<void, std::string> validate_pdf_target(std::string const& path) {
  if (auto ok = has_pdf_extension(path); !ok) return ok;
  std::filesystem::path target(path);
  if (path.empty() || target == target.root_path()) return unexpected(std::string("PDF export target must have a parent folder."));
  // A bare name has an empty parent, which is no folder.
  std::string parent = target.parent_path().string();
  struct stat info {};
  if (parent.empty() || ::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return unexpected(std::string("PDF export target folder does not exist."));
  return {};
}

PdfFolder::~PdfFolder() {
  if (fd >= 0) ::close(fd);
}

namespace {

std::string not_regular() { return AppError::io("target path is not a regular file").message(); }
std::string refused_text() { return AppError::outside_document_folder().message(); }

// Nothing, or a regular file: anything else at the target stays as it is.
Expected<void, std::string> target_replaceable(PdfFolder const& folder, std::string const& name) {
  struct stat info {};
  if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(info.st_mode)) return unexpected(AppError::io_errno(EISDIR).message());
    if (!S_ISREG(info.st_mode)) return unexpected(not_regular());
  } else if (errno != ENOENT) {
    return failed_with(errno);
  }
  return {};
}

}  // namespace

Expected<PdfOutputFile, std::string> reserve_pdf_output(std::string const& target,
                                                        std::optional<FolderIdentity> approved_folder) {
  std::string folder = parent_of(target);
  std::string name = target.substr(target.rfind('/') + 1);
  auto handle = std::make_shared<PdfFolder>();
  handle->fd = open_folder_without_links(folder);
  if (handle->fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR || errno == EINVAL) return unexpected(refused_text());
    return unexpected(pdf_export_failure(system_error_text(errno)));
  }
  struct stat here {};
  if (::fstat(handle->fd, &here) != 0) return unexpected(pdf_export_failure(system_error_text(errno)));
  if (approved_folder && FolderIdentity{here.st_dev, here.st_ino} != *approved_folder)
    return unexpected(refused_text());
  if (auto replaceable = target_replaceable(*handle, name); !replaceable) return unexpected(replaceable.error());

  std::string stem_name = name;
  long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  size_t room = (limit > 0 ? static_cast<size_t>(limit) : NAME_MAX) - 18;  // ".", ".<6>.pdf-part"
  if (stem_name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem_name[cut]) & 0xC0) == 0x80) --cut;
    stem_name.resize(cut);
  }
  std::string shown = folder == "/" ? "/" : folder + "/";
  for (int attempt = 0; attempt < 100; ++attempt) {
    PdfOutputFile output;
    output.temp_name = "." + stem_name + "." + random_name_part() + ".pdf-part";
    output.temp_path = shown + output.temp_name;
    output.target_name = name;
    output.folder = handle;
    // Made with 0666 so the umask shows in its mode (the mode a new target gets), then private at once.
    int fd = ::openat(handle->fd, output.temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return unexpected(pdf_export_failure(system_error_text(errno)));
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0) output.new_file_mode = info.st_mode & 0777;
    (void)::fchmod(fd, 0600);
    ::close(fd);
    return output;
  }
  return unexpected(pdf_export_failure("too many temporary files beside the target"));
}

namespace {

// The printer's file with its faces cut to the glyphs drawn; a file the pass does not read stays as printed.
// Answers an errno when the file could not be rewritten (it is then discarded, like any failed write).
int compact_fonts(int fd, struct stat const& info) {
  constexpr off_t kMaxCompacted = off_t(1) << 30;
  if (info.st_size <= 0 || info.st_size > kMaxCompacted) return 0;
  std::string bytes(std::size_t(info.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    got += std::size_t(n);
  }
  auto compacted = compact_pdf_fonts(bytes);
  if (!compacted || compacted->bytes.size() >= bytes.size()) return 0;
  std::string const& out = compacted->bytes;
  std::size_t put = 0;
  while (put < out.size()) {
    ssize_t n = ::pwrite(fd, out.data() + put, out.size() - put, off_t(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    put += std::size_t(n);
  }
  return ::ftruncate(fd, off_t(out.size())) == 0 ? 0 : errno;
}

}  // namespace

Expected<void, std::string> commit_pdf_output(PdfOutputFile const& output, std::string const&) {
  auto fail = [&](Expected<void, std::string> error) {
    discard_pdf_output(output);
    return error;
  };
  int dir = output.folder->fd;
  // The printer writes by path: a folder replaced meanwhile (by a link, say) got the print, this one did not.
  struct stat pinned {}, named {};
  if (::fstat(dir, &pinned) != 0 || ::stat(parent_of(output.temp_path).c_str(), &named) != 0 ||
      pinned.st_dev != named.st_dev || pinned.st_ino != named.st_ino)
    return fail(unexpected(refused_text()));
  int fd = ::openat(dir, output.temp_name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(failed_with(errno));
  struct stat info {};
  char head[5] = {};
  bool is_pdf = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::pread(fd, head, 5, 0) == 5 &&
                std::string_view(head, 5) == "%PDF-";
  if (!is_pdf) {
    ::close(fd);
    return fail(unexpected(pdf_export_failure("the printer wrote no PDF")));
  }
  if (int err = compact_fonts(fd, info); err != 0) {
    ::close(fd);
    return fail(failed_with(err));
  }
  // The print takes a while: whatever came to the target meanwhile is checked again.
  if (auto replaceable = target_replaceable(*output.folder, output.target_name); !replaceable) {
    ::close(fd);
    return fail(unexpected(replaceable.error()));
  }
  struct stat existing {};
  mode_t mode = ::fstatat(dir, output.target_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(existing.st_mode)
                    ? existing.st_mode & 07777
                    : output.new_file_mode;
  int err = 0;
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (err != 0) return fail(failed_with(err));
  if (::renameat(dir, output.temp_name.c_str(), dir, output.target_name.c_str()) != 0) return fail(failed_with(errno));
  if (int sync = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); sync >= 0) {
    (void)::fsync(sync);
    ::close(sync);
  }
  return {};
}

void discard_pdf_output(PdfOutputFile const& output) {
  if (output.folder) ::unlinkat(output.folder->fd, output.temp_name.c_str(), 0);
}

namespace {

// What the export's completion and its waiting body share: after the body has given up, a late outcome only
// removes the file it wrote.
struct ExportRun {
  std::mutex mutex;
  bool abandoned = false;
  PdfOutputFile output;
};

}  // namespace

BodyResult export_current_webview_pdf_body(CommandCall const& call, std::string const& path,
                                           records::PdfPrintOptions const& options) {
  NativeAccess* access = call.state.native_access.get();
  std::shared_ptr<WebviewPdf> pdf = call.state.webview_pdf;
  if (!access || !pdf) return not_available("export_current_webview_pdf");
  // A save dialog's pick only: being the window's document is not enough. Used up before the checks.
  std::string target = access->host_path(path);
  auto checked = access->check_save_target(target, call.window, false);
  if (!checked) return body_error(checked.error());
  access->consume_save_approval(call.window, checked->key);
  if (auto valid = validate_pdf_target(target); !valid) return unexpected(valid.error());
  // A link at the picked name is not replaced, nor written through: its key already names where it leads.
  if (struct stat own {}; ::lstat(target.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return unexpected(not_regular());
  // From here on the checked key, never the text again: what the text names may change while the page prints.
  auto output = reserve_pdf_output(checked->key, checked->folder);
  if (!output) return unexpected(output.error());

  auto run = std::make_shared<ExportRun>();
  run->output = *output;
  // However the body ends short of the rename (a failure, or an exception), the printer's file goes with it, and a
  // print that finishes later removes what it wrote.
  struct LeaveNothing {
    std::shared_ptr<ExportRun> run;
    bool kept = false;
    ~LeaveNothing() {
      if (kept) return;
      std::lock_guard hold(run->mutex);
      run->abandoned = true;
      discard_pdf_output(run->output);
    }
  } leave_nothing{run};
  OneShot<PdfOutcome> channel;
  {
    auto sender = std::make_shared<OneShot<PdfOutcome>::Sender>(channel.sender());
    call.main_thread.post([pdf, run, sender, window = std::string(call.window), setup = page_setup_for(options)] {
      pdf->print_to_pdf(window, run->output.temp_path, setup, [run, sender](PdfOutcome outcome) {
        std::lock_guard hold(run->mutex);
        if (!outcome || run->abandoned) discard_pdf_output(run->output);
        sender->send(std::move(outcome));
      });
    });
  }
  auto got = channel.wait_for(kPdfExportWait);
  if (got.status != OneShot<PdfOutcome>::Status::Value) {
    std::lock_guard hold(run->mutex);
    auto late = channel.wait_for(std::chrono::seconds(0));  // an outcome sent just before the lock
    if (late.status == OneShot<PdfOutcome>::Status::Value) {
      got = std::move(late);
    } else {
      run->abandoned = true;
      discard_pdf_output(run->output);
    }
  }
  if (got.status == OneShot<PdfOutcome>::Status::TimedOut) return unexpected(std::string(kPdfTimedOut));
  if (got.status == OneShot<PdfOutcome>::Status::Closed) return unexpected(std::string(kPdfClosed));
  if (!*got.value) return unexpected(got.value->error());
  if (auto committed = commit_pdf_output(run->output, checked->key); !committed) return unexpected(committed.error());
  leave_nothing.kept = true;
  return std::string("null");
}

BodyResult supports_native_pdf_export_body(CommandCall const& call) {
  std::shared_ptr<WebviewPdf> pdf = call.state.webview_pdf;
  if (!pdf) return not_available("supports_native_pdf_export");
  OneShot<bool> channel;
  {
    auto sender = std::make_shared<OneShot<bool>::Sender>(channel.sender());
    call.main_thread.post([pdf, sender, window = std::string(call.window)] {
      pdf->supports_pdf(window, [sender](bool yes) { sender->send(yes); });
    });
  }
  auto got = channel.wait_for(kPdfSupportWait);
  if (got.status != OneShot<bool>::Status::Value) return unexpected(std::string(kPdfSupportClosed));
  return std::string(*got.value ? "true" : "false");
}

}  // namespace tolv::app_entry
