// The pixel store every texture upload and read-back of client memory relies on, set whole each time: a context's
// store is whatever its last user left. SDL's OpenGL renderer, which backs the software output window's surface,
// leaves a row length of the window's width and an alignment of 1 in its own context, and an upload that trusts the
// store reads rows its buffer does not hold. Callers make their own context current first.
#pragma once

#include <GL/glew.h>

// Rows back to back from the pointer given (no unpack buffer bound), each starting on `alignment` bytes.
inline void unpack_from_memory(GLint alignment)
{
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// The same for reads into client memory (no pack buffer bound).
inline void pack_to_memory(GLint alignment)
{
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}
