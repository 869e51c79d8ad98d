# The libraries of vornex are layers, each a static library that links only the layers
# below it:
#
#   common   memory wrappers, the message stream, small helpers of ours
#   label    the label language library                      -> common
#   codecs   HFD, Clementine and GIF decoding (bytes in,      -> common
#            samples out)
#   access   object access with the data conversion and the   -> label, codecs, common
#            glue that reads compressed images into records
#   camera   the ZAN camera-image decompressor                -> common
#   driver   the converter's run and its JPEG output          -> access, camera, label,
#                                                                common, libjpeg
#
# vornex_layer() gives a layer library its ALIAS (vornex::<name>), its export name, the
# project's warnings and its place in the installed package.
function(vornex_layer target)
  string(REGEX REPLACE "^vornex_" "" name ${target})
  add_library(vornex::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  # The warnings target stays out of the installed package (BUILD_INTERFACE).
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:vornex_warnings>)
  set_property(GLOBAL APPEND PROPERTY VORNEX_LAYER_TARGETS ${target})
endfunction()
