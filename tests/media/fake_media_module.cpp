// A module that a build of another version could have left behind.
#include "platform/MediaModule.h"

#ifndef FAKE_MEDIA_NO_ENTRY
extern "C" Q_DECL_EXPORT const quillet::platform::MediaModule *quillet_media_module(int, int *moduleVersion)
{
    *moduleVersion = quillet::platform::MediaModule::apiVersion + 1;
    return nullptr;
}
#else
extern "C" Q_DECL_EXPORT int quillet_media_unrelated()
{
    return 0;
}
#endif
