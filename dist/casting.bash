# bash completion for casting                              -*- shell-script -*-
# Installed as share/bash-completion/completions/casting. The option lists
# must match the command line's (a test compares them).

_casting() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--opt=value": bash splits it at the '=' (COMP_WORDBREAKS).
    if [[ $cur == "=" && $prev == --* ]]; then
        cur=""
    elif [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local commands="play progress country crowd help"
    local command=play i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            play | progress | country | crowd | help)
                command=${COMP_WORDS[i]}
                break
                ;;
            -*) break ;;
        esac
    done

    case $prev in
        --data | --screenshot)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --levels | --save | --transcript)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --bot)
            COMPREPLY=($(compgen -W "perfect random accept-all reject-all" -- "$cur"))
            return
            ;;
        --location)
            COMPREPLY=($(compgen -W "off" -- "$cur"))
            return
            ;;
        --seed | --level | --swipes | --levels-to-play | --fps | --code | --ip-url | --geocoding-url)
            return
            ;;
    esac

    local options
    case $command in
        play) options="--help --headless --data --levels --save --seed --level --swipes --bot --levels-to-play --fps --transcript --screenshot" ;;
        progress) options="--help --save" ;;
        country) options="--help --code --save --ip-url --geocoding-url --allow-http --location" ;;
        crowd) options="--help --headless --data --seed --fps --screenshot" ;;
        help) options="--help" ;;
    esac
    if [[ $command == help && $prev == help && $cur != -* ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        if [[ $COMP_CWORD -eq 1 ]]; then
            options+=" --version"
        fi
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
} &&
    complete -F _casting casting
