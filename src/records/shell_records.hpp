#pragma once
// Records that the shell hands to the page (written only). Their JSON forms are described in
// records/record_descriptors.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolv::records {

// A batch of documents to open: the payload of "document_open_requested" and the elements of the answer of
// take_open_document_requests.
struct OpenDocumentRequest {
  uint64_t id = 0;
  std::vector<std::string> paths;
  bool operator==(OpenDocumentRequest const&) const = default;
};

// The answer of update_status and install_update_and_restart.
struct UpdateStatus {
  std::string state;  // "idle", "available", "installed" or "error"
  std::string current_version;
  std::optional<std::string> available_version;
  std::optional<std::string> notes;
  bool operator==(UpdateStatus const&) const = default;
};

// The payload of "update_install_progress".
struct UpdateInstallProgress {
  std::string phase;  // "downloading" or "installing"
  uint64_t downloaded = 0;
  std::optional<uint64_t> total;
  bool operator==(UpdateInstallProgress const&) const = default;
};

struct FileAssociationStatus {
  bool supported = false;
  bool associated = false;
  std::optional<std::string> handler;
  std::optional<std::string> message_key;
  bool operator==(FileAssociationStatus const&) const = default;
};

struct FileAssociationChange {
  bool supported = false;
  bool associated = false;
  std::optional<std::string> handler;
  std::optional<std::string> message_key;
  bool opened_settings = false;
  bool operator==(FileAssociationChange const&) const = default;
};

}  // namespace tolv::records
