# Every external library comes from a Debian package installed by scripts/install-deps.sh.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

if(TAVRIN_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TAVRIN_BENCH)
  find_package(benchmark REQUIRED)
endif()
