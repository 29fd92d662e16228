0,1,"My mailbox:FOL1","My mailbox:SUB","Child of later parent"
0,1,"My mailbox:SUB","My mailbox","Sub folder"
0,1,"My mailbox:FOL2","My mailbox","Main \"quoted\"\, folder"
0,0,"My mailbox","","My mailbox"
