# cmake -DDIR=<program folder> -P WriteIntegrityManifest.cmake
# Writes <DIR>/Modules/ZephIOCtl.sha256 in sha256sum's format: every file the installation
# delivers and nobody changes afterwards. Config/ (settings the user and the installer adjust), the
# program's Log/ and Temp/ and the manifest itself are left out.
file(GLOB_RECURSE files RELATIVE ${DIR} LIST_DIRECTORIES false ${DIR}/*)
list(SORT files)
set(manifest "")
foreach(file ${files})
  if(file MATCHES "^(Config|Log|Temp)/" OR file STREQUAL ".assembled" OR file STREQUAL "Modules/ZephIOCtl.sha256")
    continue()
  endif()
  file(SHA256 ${DIR}/${file} digest)
  string(APPEND manifest "${digest}  ${file}\n")
endforeach()
file(WRITE ${DIR}/Modules/ZephIOCtl.sha256 "${manifest}")
