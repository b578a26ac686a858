#pragma once
// The Markdown parser's own list of pathological inputs, each timed once through render_document.

namespace tolv::bench {

// Prints render_pathological_s.<case> for every case.
void print_pathological_figures();

}  // namespace tolv::bench
