// Bringing images to the screen through Qt.
#pragma once

#include <koImaging/export.h>
#include <koImaging/image.h>

#include <QImage>

namespace ko {

// A QImage that owns a copy of the pixels and shares nothing with the image. Three channels
// become RGB888 (channel 0 red) in any layout; any other channel count becomes Grayscale8 of
// channel 0. An image of zero width or height gives a null QImage.
KO_IMAGING_EXPORT QImage imageToQImage(const Image<unsigned char>& image);
// imageToQImage(convertTo8Bit(image)).
KO_IMAGING_EXPORT QImage imageToQImage(const Image<unsigned short>& image);

// Shows the image in a modal dialog of at least 500 x 500, stretched over it, and returns when
// the user closes it. Needs the program's QApplication and must be called on its thread;
// otherwise throws ko::Exception before any widget exists.
KO_IMAGING_EXPORT void imshow(const Image<unsigned char>& image);
// imshow(convertTo8Bit(image)).
KO_IMAGING_EXPORT void imshow(const Image<unsigned short>& image);

}  // namespace ko
