# Copies the listing IN to OUT for keldra_add_db, with the permissions a new
# file gets: a listing from a read-only tree must be writable to keldra.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
configure_file("${IN}" "${OUT}" COPYONLY NO_SOURCE_PERMISSIONS)
