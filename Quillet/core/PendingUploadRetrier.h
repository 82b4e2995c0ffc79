#pragma once

#include <QCoro/QCoroTask>

namespace quillet {

/// One pass over the recordings kept on disk for upload. The upload queue provides it.
class PendingUploadRetrier
{
public:
    virtual ~PendingUploadRetrier() = default;
    /// Retries each kept recording whose back-off has passed; never throws.
    virtual QCoro::Task<void> retryAll() = 0;
};

} // namespace quillet
