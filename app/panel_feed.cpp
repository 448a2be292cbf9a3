/*
 * Bounded first-in, first-out queue of texts under one mutex, so push and take may run on
 * different threads.
 */
#include "app/panel_feed.h"

bool PanelFeed::push(QString text) {
    std::lock_guard lock(mutex_);
    // Read before the append, so of several pushes racing into an empty feed just one returns
    // true.
    const bool wasEmpty = texts_.empty();
    if (texts_.size() >= cap_) texts_.pop_front();
    texts_.push_back(std::move(text));
    return wasEmpty;
}

QStringList PanelFeed::take(std::size_t max) {
    QStringList out;
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(max, texts_.size());
    out.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) {
        out.append(std::move(texts_.front()));
        texts_.pop_front();
    }
    return out;
}

bool PanelFeed::empty() const {
    std::lock_guard lock(mutex_);
    return texts_.empty();
}
