// The DIB decoder and its JPEG conversion on arbitrary bytes.
#include "FuzzSupport.h"
#include "imaging/ImageCodec.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!imaging::DecodeDib(data, size, rgb, width, height))
        return 0;
    FUZZ_CHECK(width > 0 && height > 0);
    // Rows are packed without padding, so 3 by 2 pixels need exactly 18 bytes; the casts avoid int
    // overflow.
    FUZZ_CHECK(rgb.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // Either result is accepted, since this call is only run to expose crashes.
    std::string jpeg;
    (void)imaging::DibToJpeg(data, size, jpeg);
    return 0;
}
