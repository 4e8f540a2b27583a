// The icon images, PNG files of icons/ embedded at build time.
#pragma once

// Declares the byte array and its size for one embedded PNG, named by icon number and pixel size,
// for example IconData_icon_147_16_png.
#define DECLARE_ICON_IMAGE(number, size)                                                           \
    extern const unsigned char IconData_icon_##number##_##size##_png[];                            \
    extern const unsigned int IconData_icon_##number##_##size##_png_size;

// The number groups the images of one icon; each group is paired with a resource id where the
// icons are listed.
DECLARE_ICON_IMAGE(128, 16)
DECLARE_ICON_IMAGE(128, 24)
DECLARE_ICON_IMAGE(128, 32)
DECLARE_ICON_IMAGE(128, 48)
DECLARE_ICON_IMAGE(147, 16)
DECLARE_ICON_IMAGE(147, 32)
DECLARE_ICON_IMAGE(156, 16)
DECLARE_ICON_IMAGE(156, 32)
DECLARE_ICON_IMAGE(157, 16)
DECLARE_ICON_IMAGE(157, 32)
