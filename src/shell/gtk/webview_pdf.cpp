/*
 * Exports a web view to PDF by driving a print operation at GTK's file printer, and answers a
 * page's own print request with a dialog. An export first passes through a printer search that
 * runs once, with its result and its queue of callers kept in one static record. When the name is
 * known, a job is created that ties the view, the print operation and the caller's callback
 * together until the operation finishes. The search and the print are asynchronous, so the window
 * is held weakly across the first and the view is watched during the second.
 */
#include "shell/gtk/webview_pdf.hpp"

#include <gtk/gtkunixprint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_entry/settings_store.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace tolv::shell {

namespace {

using app_entry::PdfOutcome;

// GTK's file printer, looked for once per process by its backend: its name is translated, its backend is not.
struct FilePrinter {
  // At most one of these is true: neither before the first request, `searching` while GTK
  // enumerates, `searched` from then on.
  bool searched = false, searching = false;
  // Still empty once `searched` is true means that no suitable printer exists, and that answer is
  // kept too.
  std::optional<std::string> name;
  std::vector<std::function<void(std::optional<std::string> const&)>> waiting;
};

FilePrinter& file_printer() {
  static FilePrinter printer;
  return printer;
}

// Called by GTK for each printer it enumerates; FALSE asks for the next one. The name is copied
// into the record, so it does not depend on the printer object afterwards.
gboolean printer_found(GtkPrinter* printer, gpointer) {
  GtkPrintBackend* backend = gtk_printer_get_backend(printer);
  if (!backend || std::string_view(G_OBJECT_TYPE_NAME(backend)) != "GtkPrintBackendFile" ||
      !gtk_printer_is_virtual(printer) || !gtk_printer_accepts_pdf(printer))
    return FALSE;
  file_printer().name = gtk_printer_get_name(printer);
  return TRUE;  // enough: the search stops here
}

// Passed to GTK as the destroy notification of the enumeration, so it runs whether or not a
// printer was found, and it is the one place where queued callers are answered.
void search_done(gpointer) {
  auto& printer = file_printer();
  printer.searched = true;
  printer.searching = false;
  // The queue is emptied into a local first: a callback that asks for the printer again is
  // answered directly, as `searched` is already set, and cannot disturb this loop.
  auto waiting = std::move(printer.waiting);
  for (auto& then : waiting) then(printer.name);
}

// Never waits: the CUPS backend may take its time, and this is the main thread.
void with_file_printer(std::function<void(std::optional<std::string> const&)> then) {
  auto& printer = file_printer();
  if (printer.searched) return then(printer.name);
  printer.waiting.push_back(std::move(then));
  if (printer.searching) return;
  // Set before the call below, so that an enumeration finishing inside it is not marked as still
  // running afterwards.
  printer.searching = true;
  gtk_enumerate_printers(printer_found, nullptr, search_done, FALSE);
}

// One print to a file. The job lives as long as the operation's "finished" handler (freed with the operation);
// a view that goes first ends the wait at once by dropping `done`.
struct PrintJob {
  std::function<void(PdfOutcome)> done;
  std::optional<std::string> error;
  WebKitWebView* view = nullptr;
  WebKitPrintOperation* operation = nullptr;
  // True once the result is delivered or the view is gone; from then on `view` and `done` must not
  // be used.
  bool ended = false;
};

// Weak-reference callback for the view. It must not free the job, because the operation's handlers
// still point to it.
void view_gone(gpointer data, GObject*) {
  auto* job = static_cast<PrintJob*>(data);
  job->ended = true;
  job->done = nullptr;
}

// Only records the first error; WebKit emits "finished" after "failed", and the result is
// delivered there.
void print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  if (!job->error) job->error = error && error->message ? error->message : "unknown error";
}

void print_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  if (!job->ended) {
    job->ended = true;
    // Without this, destroying the view later would call `view_gone` with a job already freed.
    g_object_weak_unref(G_OBJECT(job->view), view_gone, job);
    auto done = std::move(job->done);
    if (job->error)
      done(unexpected(app_entry::pdf_export_failure(*job->error)));
    else
      done(PdfOutcome{});
  }
  if (job->operation) {
    job->operation = nullptr;
    // Gives up the reference taken in `start_print`. The job may be freed along with the
    // operation, so nothing may touch it after this.
    g_object_unref(operation);  // the emission holds its own reference until it is over
  }
}

void start_print(WebKitWebView* view, std::string const& printer, std::string const& path,
                 app_entry::PdfPageSetup const& setup, std::function<void(PdfOutcome)> done) {
  GtkPageSetup* page = new_page_setup(setup);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, printer.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  g_object_unref(file);
  // Orientation and paper go into the settings as well as the page set-up, so the two agree.
  gtk_print_settings_set_orientation(settings, gtk_page_setup_get_orientation(page));
  gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(page));

  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, page);
  g_object_unref(settings);
  g_object_unref(page);

  auto* job = new PrintJob{std::move(done), std::nullopt, view, operation, false};
  // The watch and both handlers are in place before printing starts, so an early failure or end
  // still reaches the job.
  g_object_weak_ref(G_OBJECT(view), view_gone, job);
  g_signal_connect(operation, "failed", G_CALLBACK(print_failed), job);
  g_signal_connect_data(operation, "finished", G_CALLBACK(print_finished), job,
                        +[](gpointer data, GClosure*) { delete static_cast<PrintJob*>(data); }, GConnectFlags(0));
  webkit_print_operation_print(operation);
}

class GtkWebviewPdf final : public app_entry::WebviewPdf {
 public:
  explicit GtkWebviewPdf(GtkShell& shell) : shell_(shell) {}

  void print_to_pdf(std::string_view window, std::string const& output_path, app_entry::PdfPageSetup const& setup,
                    std::function<void(PdfOutcome)> done) override {
    auto target = shell_.find(window);
    if (!target || target->is_gone()) return;  // dropping `done` closes the export
    // The search may outlast the window, so the callback keeps a weak pointer and checks again;
    // path and set-up are copied for the same reason.
    std::weak_ptr<WebWindow> weak = target;
    with_file_printer([weak, output_path, setup, done = std::move(done)](std::optional<std::string> const& printer) {
      auto target = weak.lock();
      if (!target || target->is_gone()) return;
      if (!printer) return done(unexpected(app_entry::pdf_export_failure("no printer that writes PDF files")));
      start_print(target->view(), *printer, output_path, setup, done);
    });
  }

  void supports_pdf(std::string_view window, std::function<void(bool)> done) override {
    if (!shell_.find(window)) return;
    // Answers at once when the search is over, otherwise when it ends; true means that a file
    // printer was found.
    with_file_printer([done = std::move(done)](std::optional<std::string> const& printer) { done(printer.has_value()); });
  }

 private:
  // Held by reference, so the shell must outlive this object.
  GtkShell& shell_;
};

gboolean print_requested(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  auto settings = app_entry::load_app_settings();
  records::PdfPrintOptions options =
      settings ? app_entry::print_options_from_settings(*settings) : records::PdfPrintOptions{};
  GtkPageSetup* page = new_page_setup(app_entry::page_setup_for(options));
  webkit_print_operation_set_page_setup(operation, page);
  g_object_unref(page);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The dialog runs its own loop; this is a signal handler of the page's print call, not a command body.
  webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  // TRUE tells WebKit that the request is handled, so it does not open a dialog of its own.
  return TRUE;
}

}  // namespace

// The caller owns the returned object and must unref it.
GtkPageSetup* new_page_setup(app_entry::PdfPageSetup const& setup) {
  GtkPageSetup* page = gtk_page_setup_new();
  GtkPaperSize* paper = gtk_paper_size_new(setup.paper_name.c_str());
  gtk_page_setup_set_paper_size(page, paper);  // before the margins: it resets them to the paper's own
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(page, setup.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(page, setup.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(page, setup.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(page, setup.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(page, setup.margin_mm, GTK_UNIT_MM);
  return page;
}

std::shared_ptr<app_entry::WebviewPdf> make_webview_pdf(GtkShell& shell) { return std::make_shared<GtkWebviewPdf>(shell); }

void connect_print_dialog(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(print_requested), nullptr); }

}  // namespace tolv::shell
