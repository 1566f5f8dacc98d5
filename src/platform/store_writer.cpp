#include "platform/store_writer.h"

#include <QMutex>

#include <vector>

namespace orv {

StoreWriter::StoreWriter()
{
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1);
}

StoreWriter::~StoreWriter()
{
    pool.waitForDone();
}

bool StoreWriter::waitForDone(QDeadlineTimer deadline)
{
    return pool.waitForDone(deadline.isForever() ? -1 : int(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
}

void letWriterGo(StoreWriter *writer)
{
    // Held from a global that is never destroyed, so they stay reachable and are not leaks.
    static QMutex mutex;
    static auto *kept = new std::vector<StoreWriter *>;
    QMutexLocker lock(&mutex);
    kept->push_back(writer);
}

} // namespace orv
