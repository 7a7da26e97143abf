# The composing script template compose_class.jsx lives beside the bridge
# sources. The program reads it from its resource folder (larkspan/resources
# beside the executable, the layout of an installed program), so the build
# copies it there; configure_file re-copies it whenever the template changes.
# A developer tree without the copy falls back to the bridge folder itself
# (see compose_template_candidates in bridge/runner_script.h).
configure_file("${CMAKE_SOURCE_DIR}/bridge/compose_class.jsx"
               "${BRINDLECAST_RESOURCE_DIR}/compose_class.jsx" COPYONLY)
