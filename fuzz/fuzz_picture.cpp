// Pictures from outside (the image answer, a library picture to animate, the logo) through the
// decoder and the scale-to-fill of the widescreen still. Two bytes choose the target size.
#include "FuzzSupport.h"

#include "Error.h"
#include "WidescreenImage.h"

#include <QImage>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QSize target(input.ConsumeIntegralInRange(1, 192), input.ConsumeIntegralInRange(1, 108));
    try {
        const QImage picture = WidescreenImage::fill(FuzzSupport::remainingBytes(input), target);
        if (!picture.isNull() && picture.size() != target)
            FuzzSupport::fail("the picture does not fill the target size");
    } catch (const Error &) {
    }
    return 0;
}
