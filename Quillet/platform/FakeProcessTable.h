#pragma once

#include "platform/ApplicationIdentity.h"

#include <map>

namespace quillet::platform {

/// A process table for tests: the processes are whatever the test puts in.
class FakeProcessTable : public ProcessTable
{
public:
    std::map<pid_t, ProcessFacts> facts;

    std::optional<ProcessFacts> process(pid_t pid) const override
    {
        const auto it = facts.find(pid);
        return it == facts.end() ? std::nullopt : std::optional(it->second);
    }
    QList<pid_t> processes() const override
    {
        QList<pid_t> pids;
        for (const auto &entry : facts)
            pids << entry.first;
        return pids;
    }
};

} // namespace quillet::platform
