# bash completion for twsp-store: its commands, each command's options, and the
# profile's store names where a store is named. The commands and options come from
# the tool's own --help, the store names from "twsp-store stores".

_twsp_store_profile_args() {
    local i
    for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
        if [[ ${COMP_WORDS[i]} == --profile ]]; then
            printf '%s\n' --profile "${COMP_WORDS[i + 1]}"
            return
        fi
    done
}

_twsp_store_stores() {
    local -a profile
    mapfile -t profile < <(_twsp_store_profile_args)
    "${COMP_WORDS[0]}" "${profile[@]}" stores 2>/dev/null | cut -f1
}

_twsp_store() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local tool=${COMP_WORDS[0]}
    local command="" position=0 i
    # The command is the first word that is no option (--profile DIR may come first).
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --profile) ((i++)) ;;
        --profile=* | -*) ;;
        *)
            if [[ -z $command ]]; then
                command=${COMP_WORDS[i]}
                position=$i
            fi
            ;;
        esac
    done

    local IFS=$'\n'
    if [[ $prev == --profile ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        local commands
        commands=$("$tool" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p')
        COMPREPLY=($(compgen -W "$commands"$'\n'"--help"$'\n'"--version"$'\n'"--profile" -- "$cur"))
        return
    fi
    case $prev in
    --store)
        COMPREPLY=($(compgen -W "$(_twsp_store_stores)" -- "$cur"))
        return
        ;;
    --output | --ca-file)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$("$tool" help "$command" 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
        COMPREPLY=($(compgen -W "$options"$'\n'"--help" -- "$cur"))
        return
    fi
    case $command in
    set-password | rename-store | remove-store | sync)
        if ((COMP_CWORD == position + 1)); then
            COMPREPLY=($(compgen -W "$(_twsp_store_stores)" -- "$cur"))
            return
        fi
        ;;
    help)
        local commands
        commands=$("$tool" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p')
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
        ;;
    esac
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _twsp_store twsp-store
