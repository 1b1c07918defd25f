# Bash completion for zel: its commands, each command's options, archives
# (*.zel) where an archive goes, folders after -o and -C, the PATHs of
# create and update inside the -C folder, and the entry names of the archive
# after zel extract ARCHIVE. Installed into bash-completion's folder, or
# sourced from ~/.bashrc.

# The path that a word typed on the command line names, into the variable
# named by $2: its quotes and backslashes taken away, a leading ~, ~user, ~+
# or ~- and every $VAR or ${VAR} outside single quotes expanded by hand.
# Nothing else is expanded and nothing is evaluated, so $(...), `...` and
# any other form stay as they are and never run.
_zel_path() {
    local word=$1 path= quote= c rest name home i=0 entry
    local -a fields
    local tilde='^~([A-Za-z0-9._+-]*)(/|$)' variable='^([{]?)([A-Za-z_][A-Za-z0-9_]*)'
    if [[ $word =~ $tilde ]]; then
        name=${BASH_REMATCH[1]}
        case $name in
            '') home=${HOME-} ;;
            +) home=${PWD-} ;;
            -) home=${OLDPWD-} ;;
            *)
                entry=$(getent passwd -- "$name" 2>/dev/null)
                IFS=: read -r -a fields <<<"$entry"
                home=${fields[5]-}
                ;;
        esac
        if [[ -n $home ]]; then
            path=$home
            i=$((${#name} + 1))
        fi
    fi
    for (( ; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else path+=$c; fi
            continue
        fi
        case $c in
            "'" | '"')
                if [[ -z $quote ]]; then quote=$c
                elif [[ $c == "$quote" ]]; then quote=
                else path+=$c
                fi
                ;;
            \\)
                # Outside quotes a backslash keeps the next character; inside
                # double quotes only $, `, " and a backslash.
                rest=${word:i+1:1}
                if [[ -z $quote || $rest == [\$\`\"\\] ]]; then
                    path+=$rest
                    i=$((i + 1))
                else
                    path+=$c
                fi
                ;;
            \$)
                rest=${word:i+1}
                if [[ $rest =~ $variable ]] &&
                    [[ -z ${BASH_REMATCH[1]} || ${rest:${#BASH_REMATCH[0]}:1} == '}' ]]; then
                    name=${BASH_REMATCH[2]}
                    path+=${!name-}
                    i=$((i + ${#BASH_REMATCH[0]} + ${#BASH_REMATCH[1]}))
                else
                    path+=$c
                fi
                ;;
            *) path+=$c ;;
        esac
    done
    printf -v "$2" '%s' "$path"
}

# The entry names of an archive as zel knows them, never its table's escaped
# column: zel list --null gives each one unescaped, with / between folders,
# followed by a NUL. The archive is the word as typed.
_zel_entry_names() {
    local archive
    _zel_path "$1" archive
    zel list --null -- "$archive" 2>/dev/null
}

_zel() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W $'list\ntest\nextract\ncreate\nupdate\nhelp\n--help\n--version' -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]} options
    case $command in
        list | l) options=$'--json\n--null\n--help' ;;
        test | t) options=$'--jobs\n--help' ;;
        extract | x) options=$'--output-dir\n--keep\n--verbose\n--raw-names\n--jobs\n--to-stdout\n--dry-run\n--exclude\n--help' ;;
        create | c) options=$'--directory\n--level\n--dereference\n--force\n--jobs\n--verbose\n--dry-run\n--exclude\n--files-from\n--help' ;;
        update | u) options=$'--directory\n--level\n--dereference\n--jobs\n--verbose\n--dry-run\n--exclude\n--files-from\n--help' ;;
        help)
            ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W $'list\ntest\nextract\ncreate\nupdate' -- "$cur"))
            return
            ;;
        *) return ;;
    esac
    case $prev in
        -o | --output-dir | -C | --directory)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --level)
            COMPREPLY=($(compgen -W $'0\n1\n2\n3\n4\n5\n6\n7\n8\n9' -- "$cur"))
            return
            ;;
        -j | --jobs | --exclude) return ;;
        -T | --files-from)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac

    # Which argument this is: options and their values do not count.
    local i word positional=0 archive= folder=. takesValue=0 optionsEnd=0 valueOf=
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((takesValue)); then
            [[ $valueOf == -C || $valueOf == --directory ]] && folder=$word
            takesValue=0
            continue
        fi
        case $optionsEnd$word in
            0--) optionsEnd=1 ;;
            0-o | 0--output-dir | 0-C | 0--directory | 0--level | 0-j | 0--jobs | 0--exclude | 0-T | 0--files-from)
                takesValue=1
                valueOf=$word
                ;;
            0-*) ;;
            *)
                ((positional == 0)) && archive=$word
                ((positional++))
                ;;
        esac
    done
    if [[ $cur == -* ]] && ((!optionsEnd)); then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    if ((positional == 0)) || [[ $command == list || $command == l || $command == test || $command == t ]]; then
        COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.zel' -- "$cur"))
    elif [[ $command == extract || $command == x ]]; then
        # Names come from the archive: matched here, never expanded as a
        # word list would be, and each quoted whole for the shell, so that
        # no byte of a name becomes code when the line runs.
        compopt +o filenames 2>/dev/null
        local name
        COMPREPLY=()
        while IFS= read -r -d '' name; do
            [[ -n $name && $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
        done < <(_zel_entry_names "$archive")
    else
        # The PATHs of create and update are read in the -C folder.
        COMPREPLY=($(cd -- "$folder" 2>/dev/null && compgen -f -- "$cur"))
    fi
}

complete -F _zel zel
