#pragma once
// The smoke tests' answers to file dialogs (test build only). TOLV_E2E_FILE_DIALOGS lists, separated by "|", one
// answer per file dialog in the order they open: "pick=<path>" selects the path and accepts, "cancel=<path>"
// selects it and cancels. In a save dialog a path that does not exist yet is its folder and a typed name. Each
// dialog is reported first as one line "E2E-FILE-DIALOG <json>"; a dialog after the last answer is reported with
// the answer "cancel (no answer left)" and cancelled. The first dialog is photographed with the whole screen into
// TOLV_E2E_DIALOG_SNAPSHOT (a PNG), when set.
namespace tolv::e2e {

// Starts watching for dialogs when the variable is set; call before the main loop runs.
void answer_file_dialogs_from_env();

}  // namespace tolv::e2e
