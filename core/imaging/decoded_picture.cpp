// DecodedPicture's own helpers. decode_picture and reduced_whole live with
// the other loaders in image_load.cpp, which holds the decoding steps they
// share with open_upright.
#include "core/imaging/decoded_picture.h"

namespace bc {

ImageSize DecodedPicture::upright() const {
    if (orientation >= 5) return {stored_height, stored_width};
    return {stored_width, stored_height};
}

}  // namespace bc
