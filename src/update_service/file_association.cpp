/*
 * Tells whether this program's desktop entry is the default handler for Markdown, and makes it the
 * default on request. Both functions first look the entry up and stop with
 * "fileAssociationNotInstalled" when GIO finds none. The setter builds its answer from a fresh
 * status query, so it shows what is in force afterwards.
 */
#include "update_service/file_association.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <memory>
#include <string>

namespace tolv::update_service {

namespace {

// g_desktop_app_info_new and g_app_info_get_default_for_type each hand over a reference, which
// this drops. unique_ptr does not call it for null.
struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

}  // namespace

records::FileAssociationStatus markdown_association_status() {
  Ref<GDesktopAppInfo> ours(g_desktop_app_info_new(kDesktopFileId));
  if (!ours) return {false, false, std::nullopt, "fileAssociationNotInstalled"};
  records::FileAssociationStatus status{true, false, std::nullopt, std::nullopt};
  Ref<GAppInfo> handler(g_app_info_get_default_for_type(kMarkdownType, FALSE));
  if (handler) {
    if (char const* name = g_app_info_get_display_name(handler.get())) status.handler = name;
    char const* id = g_app_info_get_id(handler.get());
    status.associated = id && std::string(id) == kDesktopFileId;
  }
  return status;
}

records::FileAssociationChange set_markdown_file_association() {
  Ref<GDesktopAppInfo> ours(g_desktop_app_info_new(kDesktopFileId));
  if (!ours) return {false, false, std::nullopt, "fileAssociationNotInstalled", false};
  GError* error = nullptr;
  bool set = g_app_info_set_as_default_for_type(G_APP_INFO(ours.get()), kMarkdownType, &error);
  if (error) g_error_free(error);
  auto status = markdown_association_status();
  records::FileAssociationChange change{status.supported, status.associated, status.handler, status.message_key,
                                        false};
  // A call that succeeds but leaves another handler as the default counts as a failure too.
  if (!set || !status.associated) change.message_key = "fileAssociationFailed";
  return change;
}

}  // namespace tolv::update_service
