#pragma once
// Printing on WebKitGTK: PDF export through GTK's file printer, and the print dialog the page's window.print()
// opens, both with the page set-up of the print options. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "pdf_export/pdf_export.hpp"

namespace tolv::shell {

class GtkShell;

std::shared_ptr<app_entry::WebviewPdf> make_webview_pdf(GtkShell& shell);
// The paper upright, the orientation as an orientation, the margins on all four sides.
GtkPageSetup* new_page_setup(app_entry::PdfPageSetup const& setup);
// Shows GTK's print dialog for the page's window.print(), preset from the print settings.
void connect_print_dialog(WebKitWebView* view);

}  // namespace tolv::shell
