#include "AacFileWriter.h"

#include "MediaLibrary.h"
#include "MediaModule.h"

namespace quillet::platform {

std::unique_ptr<AacFileWriter> AacFileWriter::create(const QString &path, QString *error)
{
    const MediaModule *media = MediaLibrary::module(error);
    return media ? media->createAacWriter(path, error) : nullptr;
}

} // namespace quillet::platform
