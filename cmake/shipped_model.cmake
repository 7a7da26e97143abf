# The detector model shipped beside the program, in
# <build>/larkspan/resources/models/. The model file is never committed: it is
# copied from the test-data folder when that holds the published file;
# otherwise the program downloads the model on first use.
set(BC_SHIPPED_MODEL_NAME "face_detection_yunet_2023mar.onnx")
set(BC_SHIPPED_MODEL_SHA256 "8f2383e4dd3cfbb4553ea8718107fc0423210dc964f9f4280604804ed2552fa4")
set(BC_SHIPPED_MODEL_SOURCE "${BRINDLECAST_TEST_DATA}/models/${BC_SHIPPED_MODEL_NAME}")

if(EXISTS "${BC_SHIPPED_MODEL_SOURCE}")
  file(SHA256 "${BC_SHIPPED_MODEL_SOURCE}" BC_SHIPPED_MODEL_DIGEST)
  if(BC_SHIPPED_MODEL_DIGEST STREQUAL BC_SHIPPED_MODEL_SHA256)
    # configure_file re-runs the copy whenever the source changes.
    configure_file("${BC_SHIPPED_MODEL_SOURCE}"
                   "${BRINDLECAST_RESOURCE_DIR}/models/${BC_SHIPPED_MODEL_NAME}" COPYONLY)
  else()
    message(WARNING "${BC_SHIPPED_MODEL_SOURCE} is not the published detector model "
                    "(SHA-256 ${BC_SHIPPED_MODEL_DIGEST}); it is not shipped, the program downloads the model on first use.")
  endif()
else()
  message(STATUS "No detector model to ship (${BC_SHIPPED_MODEL_SOURCE} absent); the program downloads it on first use.")
endif()
