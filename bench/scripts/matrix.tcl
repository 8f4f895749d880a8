proc main {} {
    set n 400
    set m [lrepeat $n [lrepeat $n 0]]
    for {set i 0} {$i < $n} {incr i} {
        for {set j 0} {$j < $n} {incr j} {
            lset m $i $j [expr {$i * $j % 100}]
        }
    }
    set s 0
    for {set i 0} {$i < $n} {incr i} {
        for {set j 0} {$j < $n} {incr j} {
            incr s [expr {[lindex $m $i $j] + [lindex $m $j $i]}]
        }
    }
    puts $s
}
main
