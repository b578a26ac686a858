#pragma once
// The process-wide set of cancelled AI request ids. Ids are exact texts: nothing is trimmed. A poisoned set does
// nothing and answers false; it never stops the process.
#include <string_view>

namespace tolv::ai_provider {

// A blank id is ignored.
void add_ai_cancellation(std::string_view id);
bool is_ai_request_cancelled(std::string_view id);
void clear_ai_cancellation(std::string_view id);
// A blank id answers false; otherwise removes the id and answers whether it was there.
bool take_ai_cancellation(std::string_view id);

}  // namespace tolv::ai_provider
