#pragma once
// MainThreadQueue on a GLib main context: one FIFO queue and at most one pending idle source, so work posted from
// any thread runs on the context's thread in the order it was posted.
#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

#include "support/main_thread.hpp"

namespace tolv::shell {

class GlibMainThreadQueue final : public MainThreadQueue {
 public:
  // `context` none: the default main context.
  explicit GlibMainThreadQueue(GMainContext* context = nullptr);
  ~GlibMainThreadQueue() override;
  GlibMainThreadQueue(GlibMainThreadQueue const&) = delete;
  GlibMainThreadQueue& operator=(GlibMainThreadQueue const&) = delete;

  void post(std::function<void()> work) override;

 private:
  static gboolean drain(gpointer self);

  GMainContext* context_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  GSource* source_ = nullptr;
};

}  // namespace tolv::shell
