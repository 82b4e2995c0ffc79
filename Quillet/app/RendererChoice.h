#pragma once

#include <QQuickWindow>
#include <QtGlobal>

namespace quillet {

// Called before the application object exists, by the application and by
// anything that measures it, so both draw the same way.
inline void chooseRenderer()
{
    // The scene graph packs small images (our icons) into one shared atlas
    // texture, by default far larger than the few icons need; with a software
    // renderer that texture is plain memory. A smaller atlas is plenty (larger
    // images simply get textures of their own).
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    // The window is still most of the time and changes in small places (a
    // spinner, a level meter, a clock). The software scene graph repaints only
    // the rectangles that changed, where the GPU path redraws the whole window
    // each frame (on a machine without a GPU driver, in software, at a cost of
    // a fifth of a core for one spinner), and it spares the driver's memory.
    // QSG_RHI_BACKEND (opengl, vulkan) or QT_QUICK_BACKEND still pick a renderer.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace quillet
