#include "asset_resolver/image_decode.hpp"

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace tolv::asset_resolver {

namespace {

bool within_limits(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxDecodedImageSide && height <= kMaxDecodedImageSide &&
         width * height <= kMaxDecodedImagePixels;
}

// --- PNG: every row of every pass, then the chunks up to IEND, CRCs checked ---

struct PngInput {
  std::string_view bytes;
  size_t at = 0;
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > in->bytes.size() - in->at) png_error(png, "cut short");
  std::copy_n(in->bytes.data() + in->at, length, reinterpret_cast<char*>(out));
  in->at += length;
}
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// The steps that may jump back: the function that calls setjmp changes none of its own variables after it, and
// holds nothing that needs destroying (everything lives in `state`).
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngInput input;
  std::vector<png_byte> row;
  ImageDimensions size;
};

bool read_png(PngState* state) {
  if (setjmp(png_jmpbuf(state->png)) != 0) return false;
  png_set_read_fn(state->png, &state->input, png_read_bytes);
  png_set_user_limits(state->png, kMaxDecodedImageSide, kMaxDecodedImageSide);
  png_read_info(state->png, state->info);
  state->size = {png_get_image_width(state->png, state->info), png_get_image_height(state->png, state->info)};
  if (!within_limits(state->size.width, state->size.height)) return false;
  int passes = png_set_interlace_handling(state->png);
  png_read_update_info(state->png, state->info);
  state->row.resize(png_get_rowbytes(state->png, state->info));
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < state->size.height; ++y) png_read_row(state->png, state->row.data(), nullptr);
  png_read_end(state->png, nullptr);
  return true;
}

std::optional<ImageDimensions> decode_png(std::string_view bytes) {
  PngState state;
  state.input.bytes = bytes;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!state.png) return std::nullopt;
  state.info = png_create_info_struct(state.png);
  bool ok = state.info && read_png(&state);
  png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
  return ok ? std::optional(state.size) : std::nullopt;
}

// --- JPEG: every scanline; a warning (data cut short, a damaged segment) counts as a failure ---

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;  // never printed
}

struct JpegState {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  std::string_view bytes;
  std::vector<JSAMPLE> row;
  ImageDimensions size;
};

// As read_png: nothing of its own changes after setjmp.
bool read_jpeg(JpegState* state) {
  if (setjmp(state->errors.jump) != 0) return false;
  jpeg_decompress_struct* cinfo = &state->cinfo;
  // A progressive image keeps all of its coefficients; past this it is refused, not given more memory.
  cinfo->mem->max_memory_to_use = 256l << 20;
  jpeg_mem_src(cinfo, reinterpret_cast<unsigned char const*>(state->bytes.data()), state->bytes.size());
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || !within_limits(cinfo->image_width, cinfo->image_height))
    return false;
  state->size = {cinfo->image_width, cinfo->image_height};
  jpeg_start_decompress(cinfo);
  state->row.resize(size_t(cinfo->output_width) * size_t(cinfo->output_components));
  JSAMPROW rows[1] = {state->row.data()};
  while (cinfo->output_scanline < cinfo->output_height) jpeg_read_scanlines(cinfo, rows, 1);
  jpeg_finish_decompress(cinfo);
  return state->errors.manager.num_warnings == 0;
}

std::optional<ImageDimensions> decode_jpeg(std::string_view bytes) {
  JpegState state;
  state.bytes = bytes;
  state.cinfo.err = jpeg_std_error(&state.errors.manager);
  state.errors.manager.error_exit = jpeg_fail;
  state.errors.manager.emit_message = jpeg_message;
  // Creating the decompressor may fail too: its errors jump back here.
  if (setjmp(state.errors.jump) != 0) {
    jpeg_destroy_decompress(&state.cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&state.cinfo);
  bool ok = read_jpeg(&state);
  jpeg_destroy_decompress(&state.cinfo);
  return ok ? std::optional(state.size) : std::nullopt;
}

// --- WebP: the whole bitstream, drawn into a picture a few pixels wide ---

std::optional<ImageDimensions> decode_webp(std::string_view bytes) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::nullopt;
  auto const* data = reinterpret_cast<uint8_t const*>(bytes.data());
  if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK || config.input.has_animation ||
      !within_limits(uint64_t(config.input.width), uint64_t(config.input.height)))
    return std::nullopt;
  ImageDimensions size{uint32_t(config.input.width), uint32_t(config.input.height)};
  // Scaled down, every part of the image is still decoded, but only a small picture is kept.
  config.options.use_scaling = 1;
  config.options.scaled_width = int(std::min<uint32_t>(size.width, 16));
  config.options.scaled_height = int(std::min<uint32_t>(size.height, 16));
  config.output.colorspace = MODE_RGBA;
  bool ok = WebPDecode(data, bytes.size(), &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  return ok ? std::optional(size) : std::nullopt;
}

}  // namespace

std::optional<ImageDimensions> decode_image(std::string_view mime, std::string_view bytes) {
  if (mime == "image/png") return decode_png(bytes);
  if (mime == "image/jpeg") return decode_jpeg(bytes);
  if (mime == "image/webp") return decode_webp(bytes);
  return std::nullopt;
}

}  // namespace tolv::asset_resolver
