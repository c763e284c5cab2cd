#include "CScriptedSection.h"

#include <cstdio>
#include <cstdlib>

namespace {

thread_local std::string t_name = "unnamed";

} // namespace

void CScriptedSection::ActAs(const char *name)
{
    t_name = name;
}

template <class Ready>
void CScriptedSection::Await(std::unique_lock<std::mutex> &lock, const std::string &what, Ready ready)
{
    if (!m_changed.wait_for(lock, kWaitLimit, ready)) {
        std::fprintf(stderr, "scripted section: %s waited in vain for %s (owner '%s', granted '%s', %zu waiting, %zu parked, %zu done)\n",
                     t_name.c_str(), what.c_str(), m_owner.c_str(), m_granted.c_str(), m_waiting.size(),
                     m_parked.size(), m_cDone);
        std::abort();  // the threads cannot be joined; fail now, not at the test's timeout
    }
}

void CScriptedSection::EnterLocked(std::unique_lock<std::mutex> &lock)
{
    m_waiting.insert(t_name);
    m_changed.notify_all();
    Await(lock, "the section", [&] { return m_granted == t_name; });
    m_granted.clear();
    m_waiting.erase(t_name);
    m_owner = t_name;
    m_changed.notify_all();
}

void CScriptedSection::Enter()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    EnterLocked(lock);
}

void CScriptedSection::Leave()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owner.clear();
    m_changed.notify_all();
}

void CScriptedSection::Park()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_owner.clear();
    m_parked.insert(t_name);
    m_changed.notify_all();
    Await(lock, "a wake-up", [&] { return m_parked.count(t_name) == 0; });
    EnterLocked(lock);
}

void CScriptedSection::WakeParked()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parked.clear();
    m_changed.notify_all();
}

void CScriptedSection::AwaitWaiting(const std::string &name)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Await(lock, name + " to wait", [&] { return m_waiting.count(name) != 0; });
}

void CScriptedSection::Grant(const std::string &name)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Await(lock, "the section free and " + name + " waiting",
          [&] { return Free() && m_waiting.count(name) != 0; });
    m_granted = name;
    m_changed.notify_all();
}

void CScriptedSection::GrantUntilDone(size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Await(lock, "a thread to wait or every thread done",
              [&] { return m_cDone >= count || (Free() && !m_waiting.empty()); });
        if (m_cDone >= count)
            return;
        m_granted = *m_waiting.begin();
        m_changed.notify_all();
    }
}

void CScriptedSection::Done()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cDone;
    m_changed.notify_all();
}
