#pragma once
// Texts on their way to the information panel, from the window's own
// handlers and from the callback server's threads, in the order they came.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <deque>
#include <mutex>

class PanelFeed {
public:
    // Keeps at most `cap` texts: older ones would leave the panel on arrival
    // anyway, so a flood waiting for the window costs no more than a full panel.
    explicit PanelFeed(std::size_t cap) : cap_(cap > 0 ? cap : 1) {}

    // True when the feed was empty, so the caller must see that it gets
    // flushed. Any thread.
    bool push(QString text);
    // Takes up to `max` of the oldest texts.
    QStringList take(std::size_t max);
    bool empty() const;
    std::size_t cap() const { return cap_; }

private:
    mutable std::mutex mutex_;
    std::deque<QString> texts_;
    std::size_t cap_;
};
