proc weigh {s a i} {
    return [expr {[string length $s] + [lindex $a [expr {$i % 10}]]}]
}

proc main {} {
    set a {}
    for {set i 0} {$i < 10} {incr i} {
        lappend a [expr {$i * $i}]
    }
    set s "a string argument"
    set t 0
    for {set i 0} {$i < 300000} {incr i} {
        incr t [weigh $s $a $i]
    }
    puts $t
}
main
