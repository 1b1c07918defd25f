# Where zel's shell completions are installed: BASH_COMPLETION_DIR and
# ZSH_COMPLETION_DIR, each relative to the install prefix or absolute. Each
# defaults to the folder that the system's own shell reads, when that shell
# is found and the folder lies below CMAKE_INSTALL_PREFIX: bash-completion's
# completionsdir (from pkg-config), and a site-functions or
# vendor-completions folder of zsh's $fpath (Debian's zsh reads
# /usr/share/zsh/vendor-completions, not /usr/share/zsh/site-functions).
# Otherwise share/bash-completion/completions and share/zsh/site-functions.
# A default follows CMAKE_INSTALL_PREFIX when that changes; a folder given
# by hand stays.

# bash-completion's folder of completions, relative to the prefix that
# bash-completion was installed with, where it lies below it; else its
# absolute folder when zel installs into that same prefix.
function(zel_bash_completion_default out)
  set(dir share/bash-completion/completions)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=completionsdir bash-completion
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=prefix bash-completion
                    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(IS_ABSOLUTE "${found}" AND IS_ABSOLUTE "${prefix}")
      cmake_path(IS_PREFIX prefix "${found}" NORMALIZE below)
      if(below)
        cmake_path(RELATIVE_PATH found BASE_DIRECTORY "${prefix}" OUTPUT_VARIABLE dir)
      elseif(prefix STREQUAL CMAKE_INSTALL_PREFIX)
        set(dir "${found}")
      endif()
    endif()
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The first folder of zsh's $fpath in the data folder of the install prefix
# (share/) that holds completions added to zsh (site-functions,
# vendor-completions), relative to the prefix.
function(zel_zsh_completion_default out)
  set(dir share/zsh/site-functions)
  find_program(ZEL_ZSH zsh DOC "zsh, asked for the folders of its \$fpath")
  mark_as_advanced(ZEL_ZSH)
  if(ZEL_ZSH)
    execute_process(COMMAND ${ZEL_ZSH} -fc "print -rl -- \$fpath"
                    OUTPUT_VARIABLE folders OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" folders "${folders}")
    foreach(folder IN LISTS folders)
      get_filename_component(name "${folder}" NAME)
      if(name MATCHES "^(site-functions|vendor-completions)$")
        cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${folder}" NORMALIZE below)
        if(below)
          cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE relative)
          if(relative MATCHES "^${CMAKE_INSTALL_DATADIR}/")
            set(dir "${relative}")
            break()
          endif()
        endif()
      endif()
    endforeach()
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The cache variable named, with the default given; a value equal to the
# default of the configuration before follows the new one. STRING, not PATH:
# a relative folder given on the command line stays relative to the prefix
# instead of becoming one below the build folder.
function(zel_completion_dir variable default doc)
  set(${variable} "${default}" CACHE STRING "${doc}")
  if("$CACHE{${variable}}" STREQUAL "$CACHE{ZEL_${variable}_DEFAULT}")
    set(${variable} "${default}" CACHE STRING "${doc}" FORCE)
  endif()
  set(ZEL_${variable}_DEFAULT "${default}" CACHE INTERNAL "The default of ${variable}")
endfunction()

zel_bash_completion_default(default)
zel_completion_dir(BASH_COMPLETION_DIR "${default}"
                   "Folder of bash completions, relative to the install prefix or absolute")
zel_zsh_completion_default(default)
zel_completion_dir(ZSH_COMPLETION_DIR "${default}"
                   "Folder of zsh completions (one of \$fpath), relative to the install prefix or absolute")
