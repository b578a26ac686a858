#pragma once
// Size limits of the AI requests, checked before anything touches the network. Lengths are code points; blank is
// empty or Unicode white space only. Nothing is trimmed or changed by the checks.
#include <string>
#include <string_view>
#include <vector>

#include "records/ai_records.hpp"
#include "support/app_error.hpp"

namespace tolv::ai_provider {

inline constexpr size_t kMaxRequestIdChars = 80;
inline constexpr size_t kMaxPromptChars = 600;
inline constexpr size_t kMaxSelectionChars = 12'000;
inline constexpr size_t kMaxContextChars = 3'000;
inline constexpr size_t kMaxTitleChars = 256;
inline constexpr size_t kMaxLocaleChars = 32;
inline constexpr size_t kMaxHeadingEntries = 8;
inline constexpr size_t kMaxHeadingChars = 160;

// The first failing rule decides the message.
AppResult<void> validate_ai_edit_request(records::AiEditRequest const& request);
AppResult<void> validate_ai_image_request(records::AiImageGenerationRequest const& request);

AppResult<void> check_char_limit(std::string_view text, size_t limit, std::string_view message);
// More than 8 entries fails before any entry is measured.
AppResult<void> validate_heading_path(std::vector<std::string> const& headings);

// Code points of UTF-8 text: the bytes that are not continuation bytes.
size_t char_count(std::string_view text);

}  // namespace tolv::ai_provider
