proc main {n} {
    set p [string repeat x 1000]
    set s ""
    for {set i 0} {$i < $n} {incr i} {
        append s $p
    }
    puts [string length $s]
}
main [lindex $argv 0]
