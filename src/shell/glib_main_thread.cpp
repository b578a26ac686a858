/*
 * Turns posts from other threads into batches on the context's thread: post() queues under the
 * mutex and attaches an idle source if none is pending, and drain() swaps the whole queue out and
 * runs it unlocked.
 */
#include "shell/glib_main_thread.hpp"

namespace tolv::shell {

GlibMainThreadQueue::GlibMainThreadQueue(GMainContext* context)
    : context_(context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default())) {}

GlibMainThreadQueue::~GlibMainThreadQueue() {
  {
    std::lock_guard lock(mutex_);
    if (source_) {
      g_source_destroy(source_);
      g_source_unref(source_);
      source_ = nullptr;
    }
    queue_.clear();
  }
  g_main_context_unref(context_);
}

void GlibMainThreadQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  // The pending drain takes this item too: three posts before it runs make one source and one
  // batch of three.
  if (scheduled_) return;
  scheduled_ = true;
  if (source_) g_source_unref(source_);
  source_ = g_idle_source_new();
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_set_callback(source_, &GlibMainThreadQueue::drain, this, nullptr);
  g_source_attach(source_, context_);
}

gboolean GlibMainThreadQueue::drain(gpointer data) {
  auto* self = static_cast<GlibMainThreadQueue*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    // Cleared under the same lock as the swap; otherwise work posted during the batch would find a
    // drain marked as pending and stay queued.
    self->scheduled_ = false;
  }
  // Work runs without the lock, so it may post more; that lands in a later batch, after this one.
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

}  // namespace tolv::shell
