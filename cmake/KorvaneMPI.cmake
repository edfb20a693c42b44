# What the distributed engine korvane-mpi needs: MPI for C (its C interface
# is what the engine calls) and ScaLAPACK built for that MPI, with BLACS
# inside it (Debian: libscalapack-openmpi.so). Sets korvane_mpi_found and,
# when found, the imported target Korvane::ScaLAPACK.
include(CheckLanguage)
check_language(C)
set(korvane_mpi_found OFF)
if(CMAKE_C_COMPILER)
  enable_language(C)
  find_package(MPI COMPONENTS C QUIET)
  find_library(KORVANE_SCALAPACK_LIBRARY NAMES scalapack-openmpi scalapack
               DOC "The ScaLAPACK library of the MPI found (with BLACS)")
  if(MPI_C_FOUND AND KORVANE_SCALAPACK_LIBRARY)
    set(korvane_mpi_found ON)
    if(NOT TARGET Korvane::ScaLAPACK)
      add_library(Korvane::ScaLAPACK UNKNOWN IMPORTED)
      set_target_properties(Korvane::ScaLAPACK PROPERTIES IMPORTED_LOCATION "${KORVANE_SCALAPACK_LIBRARY}"
                            INTERFACE_LINK_LIBRARIES MPI::MPI_C)
    endif()
  endif()
endif()
