# Image libraries behind the photo decoder (core/Platform/ImageDecoder.cpp): JPEG, PNG, TIFF and
# HEIF. Linked privately: nothing outside the core sees their headers.
pkg_check_modules(QUILLMAR_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(QUILLMAR_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(QUILLMAR_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(QUILLMAR_HEIF REQUIRED IMPORTED_TARGET libheif)
target_link_libraries(quillmar_core PRIVATE
  PkgConfig::QUILLMAR_JPEG PkgConfig::QUILLMAR_PNG PkgConfig::QUILLMAR_TIFF PkgConfig::QUILLMAR_HEIF)
