#pragma once

#include <set>

namespace Korvane {

// Receives the events of one type from an EventSource.
template <typename Event>
class IEventListener {
public:
    virtual ~IEventListener() = default;
    virtual void OnEvent(const Event& event) = 0;
};

// Hands events of one type to its listeners, synchronously, on the thread that fires them, in the
// order of the listeners' addresses. Does not own the listeners. A listener must not add or
// remove listeners of the same source from inside OnEvent: Fire walks the live set.
template <typename Event>
class EventSource {
public:
    virtual ~EventSource() = default;

    void AddListener(IEventListener<Event>* listener) {
        if (listener != nullptr) {
            listeners_.insert(listener);
        }
    }
    void RemoveListener(IEventListener<Event>* listener) { listeners_.erase(listener); }
    void Fire(const Event& event) {
        for (IEventListener<Event>* listener : listeners_) {
            listener->OnEvent(event);
        }
    }

private:
    std::set<IEventListener<Event>*> listeners_;
};

}  // namespace Korvane
