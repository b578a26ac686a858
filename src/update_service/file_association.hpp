#pragma once
// The Markdown association on a freedesktop system, through GIO: our desktop entry and the default handler of
// text/markdown in mimeapps.list. Nothing here names another system's settings.
#include "records/shell_records.hpp"

namespace tolv::update_service {

inline constexpr char kDesktopFileId[] = "com.quorbitlab.tolv.desktop";
inline constexpr char kMarkdownType[] = "text/markdown";

// supported: our desktop entry is installed; associated: it is the default for text/markdown; handler: the
// default's display name. message_key null when supported (the page shows its description), else
// "fileAssociationNotInstalled": a program run from its build folder has no desktop entry to choose.
records::FileAssociationStatus markdown_association_status();
// Makes our entry the default for text/markdown and answers the status read back; "fileAssociationFailed" when
// GIO refuses. Opens no settings program.
records::FileAssociationChange set_markdown_file_association();

}  // namespace tolv::update_service
