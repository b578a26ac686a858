/*
 * Makes test images in memory: a gradient is filled as RGBA and handed to libpng, libjpeg or
 * libwebp, and the encoded bytes come back as a std::string. Nothing is written to disk and no
 * state stays between calls, so equal arguments start from equal pixels. PNG and WebP take the
 * four channels as they are, while JPEG gets three bytes per pixel, copied row by row. Width and
 * height must be positive.
 */
#pragma once
// Small real images made with the system's encoders: PNG (plain or interlaced, with an optional padding chunk),
// JPEG (baseline or progressive) and WebP (lossy or lossless), of a gradient so that nothing is trivial.
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace tolv::testing {

inline std::vector<unsigned char> gradient_rgba(int width, int height) {
  std::vector<unsigned char> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgba[(size_t(y) * width + x) * 4];
      // Dividing by width - 1 lets the last column reach 255: a width of 3 gives 0, 127, 255. A
      // width of 1 divides by 1 instead of zero and gives 0.
      p[0] = static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<unsigned char>(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = static_cast<unsigned char>((x * 7 + y * 13) & 0xff);
      p[3] = 255;
    }
  return rgba;
}

// `padding`: the bytes of a private ancillary chunk ("prVt") written before the image data, which a reader skips.
inline std::string png_image(int width, int height, bool interlaced = false, size_t padding = 0) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png encoding failed");
  // The output string is the I/O pointer, so bytes are appended as libpng hands them over; a
  // string needs no flush.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (padding) {
    std::vector<png_byte> pad(padding, 0x5a);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("prVt"), pad.data(), pad.size());
  }
  auto rgba = gradient_rgba(width, height);
  std::vector<png_bytep> rows(height);
  // These point into rgba, so it must stay alive and unresized until the write ends. Interlacing
  // needs all rows at hand because it goes over the image several times.
  for (int y = 0; y < height; ++y) rows[y] = &rgba[size_t(y) * width * 4];
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline std::string jpeg_image(int width, int height, bool progressive = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // come after, or the defaults would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  auto rgba = gradient_rgba(width, height);
  std::vector<unsigned char> row(size_t(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = rgba[(size_t(cinfo.next_scanline) * width + x) * 4 + c];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // The finish call flushes the last bytes and settles buffer and size, so the copy waits for it.
  // The memory belongs to the caller and is freed after the copy.
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

inline std::string webp_image(int width, int height, bool lossless = false) {
  auto rgba = gradient_rgba(width, height);
  uint8_t* data = nullptr;
  size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &data)
                         : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80, &data);
  if (!size) throw std::runtime_error("webp encoding failed");
  std::string out(reinterpret_cast<char*>(data), size);
  WebPFree(data);
  return out;
}

}  // namespace tolv::testing
