# Image libraries behind the photo decoder (core/Platform/ImageDecoder.cpp): JPEG, PNG, TIFF and
# HEIF. Linked privately: nothing outside the core sees their headers. libheif is the exception:
# only its headers are used, and the decoder opens the library when it meets the first HEIF file,
# since it pulls in a dozen codecs that would otherwise be loaded at every start (the runtime
# package is libheif1).
pkg_check_modules(QUILLMAR_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(QUILLMAR_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(QUILLMAR_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(QUILLMAR_HEIF REQUIRED IMPORTED_TARGET libheif)
target_link_libraries(quillmar_core PRIVATE PkgConfig::QUILLMAR_JPEG PkgConfig::QUILLMAR_PNG PkgConfig::QUILLMAR_TIFF)
target_include_directories(quillmar_core PRIVATE ${QUILLMAR_HEIF_INCLUDE_DIRS})
